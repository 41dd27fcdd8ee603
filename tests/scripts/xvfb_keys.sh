#!/usr/bin/env bash
# Shortcuts and the kept world in the real SDL window under Xvfb, with keys typed by xdotool:
# Ctrl+Z undoes, Space pauses, Ctrl+S opens the picker and Escape cancels it, F12 writes the
# picture at 1x (the window shows it at scale 2), prints its path and tells it in the notice box,
# Ctrl+Q ends the program, held Left tips gravity to the left until it is let go; the
# next start shows the same world; closing the window, SIGTERM, SIGINT and SIGHUP keep it too, and
# --fresh starts with the set-up world; a script run without --resume leaves it alone; a quick drag
# sent in one go draws the box from its press to its release; under a window manager (jwm) F11
# toggles full screen.
# Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
need_tools Xvfb xdotool xwininfo xwd convert python3
scratch
export XDG_PICTURES_DIR=$S/pictures
start_xvfb
live_script

# Each key in a frame of its own.
keys() {
  for k in "${@:2}"; do
    xdotool key --window "$1" "$k"
    settle
  done
}
# Waits until the program's dump says the picker is open ($1 = true) or closed (false), then two
# frames more so that a frame showing it has been drawn: under load a key can reach the program a
# frame or two after xdotool returns.
pickeris() {
  local t got
  t=$(deadline 20)
  until got=$(python3 -c 'import json,sys; print(str(json.load(open(sys.argv[1]))["picker_open"]).lower())' \
                "$S/live.json" 2>/dev/null) && [ "$got" = "$1" ]; do
    before "$t" || fail "the picker's open state stayed ${got:-unknown}, waiting for $1"
    sleep 0.02
  done
  settle
}
# The runs keep their world as a window run without a script does (--resume: the test's input is a
# script); "start noresume" is the plain script run, which leaves the kept world alone.
start() {
  local keep=--resume
  [ "${1:-}" = noresume ] && { keep=; shift; }
  rm -f "$S/live.json"
  "$TILTSANDBOX" --scale 2 --dir "$S/scenes" --script "$S/live.txt" $keep "$@" >"$S/app.log" 2>&1 &
  app=$!
  pids+=($app)
  win=$(findwindow "$app") || fail "no window appeared: $(cat "$S/app.log")"
  settle
}
# Ends our child with $1 (a signal or "ctrl+q" or "close"), expecting exit code 0 within a second.
finish() {
  local t0=$(date +%s%N)
  case "$1" in
    ctrl+q) xdotool key --window "$win" ctrl+q ;;
    close) t0=$(closewindow "$win") ;;
    *) kill -"$1" "$app" ;;
  esac
  waitexit "$app" 10 || fail "$1 did not end the program"
  local ms=$(( ($(date +%s%N) - t0) / 1000000 ))
  [ "$code" = 0 ] || fail "$1 gave exit code $code: $(cat "$S/app.log")"
  [ "$ms" -lt 1000 ] || fail "$1 took $ms ms to end the program"
  echo "$1 ended the program in $ms ms (the world kept first)"
}
# The kept world as a headless run restores it: "nboxes running DivFactor".
kept() {
  printf 'frames 1\ndump %s/kept.json\n' "$S" >"$S/dump.txt"
  "$TILTSANDBOX" --headless --resume --script "$S/dump.txt" --dir "$S/scenes"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["nboxes"], d["running"], d["DivFactor"])' "$S/kept.json"
}

# ---- run 1: two boxes, two undos, pause, picker, screenshot, Ctrl+Q ----------------------------
start
drag 100 100 180 160
drag 300 120 360 200
keys "$win" ctrl+z ctrl+z   # the first keeps the live world on top, the second drops the second box
keys "$win" space
shot "$win" "$S/paused.png"
keys "$win" F12
settle 3
shot "$win" "$S/notice.png"
settle 62   # the notice stays two seconds (60 frames)
keys "$win" ctrl+s
pickeris true
shot "$win" "$S/picker.png"
keys "$win" Escape
pickeris false
shot "$win" "$S/cancelled.png"
finish ctrl+q
[ "$(kept)" = "6 0 60" ] || fail "kept after Ctrl+Q: $(kept), expected 6 objects, paused, gravity 60"
png=$(grep -o "$S/pictures/TiltSandbox-[0-9]\{8\}-[0-9]\{6\}\.png" "$S/app.log" | head -n1 || true)
[ -n "$png" ] && [ -s "$png" ] || fail "F12 printed no screenshot path: $(cat "$S/app.log")"

# ---- a script in a window without --resume: the starting world, and the kept one untouched ----
start noresume
# (the dump is rewritten each frame: a read that finds it empty tries again)
for _ in 1 2 3 4 5 6 7 8 9 10; do
  started=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["nboxes"], d["running"])' "$S/live.json" 2>/dev/null) && break
  sleep 0.01
done
[ "$started" = "5 1" ] || fail "a script run did not start from the starting world: $started"
drag 100 100 180 160
finish ctrl+q
[ "$(kept)" = "6 0 60" ] || fail "a script run without --resume changed the kept world: $(kept)"

# ---- run 2: the same world comes back; closing the window keeps it -----------------------------
start
shot "$win" "$S/resumed.png"
# Held Left tips the pull to the left (half a turn a second); let go, it swings back down.
livetilt() {
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    python3 -c 'import json,sys; print(*json.load(open(sys.argv[1]))["tilt"])' "$S/live.json" 2>/dev/null && return
    sleep 0.01
  done
}
xdotool keydown --window "$win" Left
settle 30
held=$(livetilt)
xdotool keyup --window "$win" Left
settle 40
[ "$held" = "-600 0" ] && [ "$(livetilt)" = "0 600" ] || fail "arrow Left: tilt $held while held, $(livetilt) after"
finish close
[ "$(kept)" = "6 0 60" ] || fail "kept after closing the window: $(kept)"

# ---- signals keep it too; a running world stays running ----------------------------------------
for sig in TERM INT HUP; do
  start
  finish "$sig"
  [ "$(kept)" = "6 0 60" ] || fail "kept after SIG$sig: $(kept)"
done
start
keys "$win" space
finish TERM
[ "$(kept)" = "6 1 60" ] || fail "the play state after Space and SIGTERM: $(kept)"

# ---- --fresh: the set-up world, which is what is kept afterwards -------------------------------
start --fresh
shot "$win" "$S/fresh.png"
finish ctrl+q
[ "$(kept)" = "5 1 60" ] || fail "kept after --fresh: $(kept)"

# ---- a quick drag: press, moves and release in one go (one pump can take them all) ------------
start --fresh
keys "$win" space
xdotool mousemove --window "$win" 100 100 mousedown 1 mousemove --window "$win" 120 120 \
  mousemove --window "$win" 140 140 mousemove --window "$win" 160 160 mouseup 1
settle 4
# (The dump is rewritten each frame: a read that finds it empty tries again.)
quick=""
for _ in 1 2 3 4 5 6 7 8 9 10; do
  quick=$(python3 -c 'import json,sys; o=json.load(open(sys.argv[1]))["objects"][-1]; print(o["x"], o["y"], o["halfw"], o["halfh"])' \
    "$S/live.json" 2>/dev/null) && break
  sleep 0.01
done
[ "$quick" = "65 65 15 15" ] || fail "a quick drag from device (50, 50) to (80, 80) drew x y halfw halfh $quick, expected 65 65 15 15"
finish ctrl+q

# ---- F11 under a window manager (full screen needs one): the screen, then the old size ---------
if command -v jwm >/dev/null 2>&1; then
  HOME=$S jwm >"$S/jwm.log" 2>&1 &
  wm=$!
  pids+=($wm)
  # The window manager is up once it names its check window on the root.
  t=$(deadline 60)
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$wm" 2>/dev/null || fail "jwm did not start: $(cat "$S/jwm.log")"
    before "$t" || fail "jwm did not take the screen within 60 s"
    sleep 0.05
  done
  start --fresh
  size() { xwininfo -id "$win" | sed -n 's/.*\(Width\|Height\): //p' | paste -sd x; }
  # Waits up to 20 s for the window to be $1 (the window manager resizes it in its own time).
  sized() {
    local t
    t=$(deadline 20)
    until [ "$(size)" = "$1" ]; do before "$t" || return 1; sleep 0.05; done
  }
  sized 480x640 || fail "window under the window manager is $(size)"
  keys "$win" F11
  sized 1024x768 || fail "F11 did not make the window the screen: $(size)"
  keys "$win" F11
  sized 480x640 || fail "the second F11 did not give the old size back: $(size)"
  keys "$win" F11
  finish ctrl+q  # ending in full screen
  kill "$wm" 2>/dev/null || true
else
  echo "SKIP: F11 (jwm is not installed, and full screen needs a window manager)"
fi

python3 - "$S" "$SOURCE_DIR/tests/scripts" "$png" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png
s, shotfile = sys.argv[1], sys.argv[3]
img = {n: read_png("%s/%s.png" % (s, n)) for n in ("paused", "notice", "picker", "cancelled", "resumed", "fresh")}
f12 = read_png(shotfile)
assert (len(f12[0]), len(f12)) == (240, 320), "F12 picture is %dx%d" % (len(f12[0]), len(f12))
# F12 holds the window's picture at 1x: each of its pixels is a 2x2 block of the window (the
# window's 24-bit visual widens the 16-bit colours its own way: up to a unit apart).
near = lambda a, b: all(abs(p - q) <= 4 for p, q in zip(a, b))
bad = sum(1 for y in range(320) for x in range(240) if not near(f12[y][x], img["paused"][2 * y][2 * x]))
assert bad == 0, "F12 picture differs from the window in %d pixels" % bad
def world_diff(a, b):  # device rows 0..271 are the world
    return sum(1 for y in range(0, 544, 2) for x in range(0, 480, 2) if a[y][x] != b[y][x])
# F12's notice box shows above the bar (device rows 229 to 269), then goes.
assert world_diff(img["notice"], img["paused"]) > 500, "no notice after F12"
# The picker covers the world; Escape brings the same picture back.
assert world_diff(img["picker"], img["paused"]) > 20000, "the picker did not open"
assert world_diff(img["cancelled"], img["paused"]) == 0, "Escape did not close the picker"
# One box: its outline is in the paused picture; the next start shows the very same world.
assert world_diff(img["resumed"], img["paused"]) == 0, "the resumed world differs in %d pixels" % world_diff(img["resumed"], img["paused"])
assert world_diff(img["fresh"], img["paused"]) > 50, "--fresh showed the kept world"
# The play button shows the pause symbol in both (device (179, 284)), not in the fresh start.
px = lambda im: im[2 * 284][2 * 179]
assert px(img["resumed"]) == px(img["paused"]), "play state symbol not restored"
PY
echo "xvfb keys: ok"
