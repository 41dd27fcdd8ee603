#!/usr/bin/env bash
# The first start in a real window under Xvfb: a window run that makes the default scene folder
# puts the build's example scenes in as Scene000.wld onwards, in their order, byte for byte, and
# shows what to do first in the notice box (and in one line on stderr); the next start adds
# nothing and says nothing. A run with --dir, a window run with a script and a headless run
# never do, even in a new folder. Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
need_tools Xvfb xdotool xwininfo xwd convert python3
scratch
start_xvfb
BUILT=$(dirname "$TILTSANDBOX")/examples
unset XDG_DATA_HOME
export HOME=$S/home
FOLDER=$HOME/.local/share/tiltsandbox

# Starts a window run with the arguments given, logging to $S/app.log; app and win are set.
start() {
  "$TILTSANDBOX" --scale 2 "$@" >"$S/app.log" 2>&1 &
  app=$!
  pids+=($app)
  win=$(findwindow "$app") || fail "no window appeared: $(cat "$S/app.log")"
}
finish() {
  kill -TERM "$app"
  waitexit "$app" 10 || fail "the program did not end on SIGTERM"
  [ "$code" = 0 ] || fail "exit code $code: $(cat "$S/app.log")"
}
scenes() { (cd "$1" 2>/dev/null && ls Scene*.wld 2>/dev/null | xargs) || true; }

# ---- the first start ---------------------------------------------------------------------------
start
sleep 1  # a few frames (the notice stays six seconds)
shot "$win" "$S/first.png"
finish
i=0
for wld in "$BUILT"/[0-9][0-9]-*.wld; do
  cmp -s "$wld" "$(printf '%s/Scene%03d.wld' "$FOLDER" $i)" || fail "Scene$(printf %03d $i).wld is not $(basename "$wld")"
  i=$((i + 1))
done
[ "$i" -ge 8 ] && [ "$(scenes "$FOLDER" | wc -w)" = "$i" ] || fail "the first start gave $(scenes "$FOLDER") for $i examples"
grep -q "^tiltsandbox: first start: draw with the mouse or a finger; hold a tool button to see what it does;" "$S/app.log" ||
  fail "the first start said: $(cat "$S/app.log")"
# The notice box (dark grey, white frame) centred above the bar: device (40..200, 229..269) at scale 2.
python3 - "$S/first.png" "$(dirname "${BASH_SOURCE[0]}")" <<'PY' || fail "no notice box on the first start"
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png
img = read_png(sys.argv[1])
grey = sum(1 for y in range(2 * 230, 2 * 268) for x in range(2 * 42, 2 * 198) if img[y][x] == (33, 32, 33))
assert grey > 2 * 2 * 150 * 30 // 2, grey
PY

# ---- the next start: nothing more ---------------------------------------------------------------
start
finish
[ "$(scenes "$FOLDER" | wc -w)" = "$i" ] || fail "the second start changed the scenes: $(scenes "$FOLDER")"
! grep -q "first start" "$S/app.log" || fail "the second start said: $(cat "$S/app.log")"

# ---- never with --dir, a script or headless, even where the folder is new ------------------------
start --dir "$S/new"
finish
[ -z "$(scenes "$S/new")" ] && ! grep -q "first start" "$S/app.log" || fail "--dir got examples: $(scenes "$S/new")"
export HOME=$S/home2
FOLDER=$HOME/.local/share/tiltsandbox
printf 'frames 5\n' >"$S/five.txt"
"$TILTSANDBOX" --scale 2 --script "$S/five.txt" >"$S/app.log" 2>&1 || fail "the script run failed: $(cat "$S/app.log")"
"$TILTSANDBOX" --headless --script "$S/five.txt" >>"$S/app.log" 2>&1 || fail "the headless run failed: $(cat "$S/app.log")"
[ -z "$(scenes "$FOLDER")" ] && ! grep -q "first start" "$S/app.log" || fail "a script run got examples: $(scenes "$FOLDER")"
echo "first start: $i example scenes"
