#!/usr/bin/env bash
# F9 in the real SDL window under Xvfb: the title says a clip is being recorded (the picture never
# does), a second F9 saves it into the pictures folder with its path on stderr, and quitting while
# recording saves the clip first. Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
need_tools Xvfb xdotool xwininfo xwd convert identify
scratch
export XDG_PICTURES_DIR=$S/pictures
start_xvfb
live_script

start() {
  rm -f "$S/live.json"
  "$TILTSANDBOX" --scale 1 --fresh --dir "$S/scenes" --script "$S/live.txt" >"$S/app.log" 2>&1 &
  app=$!
  pids+=($app)
  win=$(findwindow "$app") || fail "no window appeared: $(cat "$S/app.log")"
  settle
}
title() { xdotool getwindowname "$win"; }
# Waits up to 20 s for a line matching $1 in the program's output; prints the clip's path.
saved() {
  local t
  t=$(deadline 20)
  until grep -q "clip saved: " "$S/app.log"; do
    before "$t" || fail "no clip was saved: $(cat "$S/app.log")"
    sleep 0.05
  done
  sed -n 's/^tiltsandbox: clip saved: \(.*\.gif\) (.*/\1/p' "$S/app.log" | tail -1
}

start
[ "$(title)" = "Tilt Sandbox" ] || fail "the title before recording: $(title)"
drag 60 60 120 120
xdotool key --window "$win" F9
settle
case "$(title)" in
  "Tilt Sandbox - recording a clip 0:0"[0-9]" (F9 stops)") ;;
  *) fail "the title while recording: $(title)" ;;
esac
shot "$win" "$S/recording.png"
settle 30
xdotool key --window "$win" F9
settle
[ "$(title)" = "Tilt Sandbox" ] || fail "the title after recording: $(title)"
gif=$(saved)
case "$gif" in "$S/pictures/TiltSandbox-"[0-9]*"-"[0-9]*".gif") ;; *) fail "the clip's path: $gif" ;; esac
frames=$(identify "$gif" | wc -l)
[ "$frames" -ge 30 ] || fail "the clip has $frames frames"
[ "$(identify -format '%W x %H\n' "$gif[0]")" = "240 x 320" ] || fail "the clip's size: $(identify "$gif[0]")"
# The window at scale 1 is the picture: the clip's last frame is what it showed when recording.
convert "$gif[0]" "PNG24:$S/clip-0.png"
echo "F9 twice: $frames frames, $(stat -c %s "$gif") bytes"

# Quitting while recording: the clip is saved before the program ends.
rm -f "$S/app.log.1"
xdotool key --window "$win" F9
settle 10
xdotool key --window "$win" ctrl+q
waitexit "$app" 20 || fail "Ctrl+Q did not end the program"
[ "$code" = 0 ] || fail "exit code $code: $(cat "$S/app.log")"
[ "$(ls "$S/pictures" | grep -c '\.gif$')" = 2 ] || fail "quitting while recording: $(ls "$S/pictures"; cat "$S/app.log")"
python3 - "$S" "$SOURCE_DIR/tests/scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png
s = sys.argv[1]
win, clip = read_png(s + "/recording.png"), read_png(s + "/clip-0.png")
# The picture while recording is the clip's picture: no mark in it (the window's 24-bit visual
# widens colours its own way, up to a unit apart).
near = lambda a, b: all(abs(p - q) <= 4 for p, q in zip(a, b))
bad = sum(1 for y in range(272, 320) for x in range(240) if not near(win[y][x], clip[y][x]))
assert bad == 0, "the menu bar while recording differs from the clip's in %d pixels" % bad
PY
echo "xvfb clip: ok"
