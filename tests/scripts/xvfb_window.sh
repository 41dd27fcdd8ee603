#!/usr/bin/env bash
# The real SDL window under Xvfb: it opens at the expected size, titled "Tilt Sandbox" with the
# application icon; mouse drags and clicks are the stylus; closing the window ends the program with
# exit code 0 within a second; a second copy started while the first runs exits 0 and leaves one
# window, and one started while the first is ending runs in its place. In an enlarged window, presses in the black margin are ignored while a drag from the
# picture into the margin stops at the picture's edge; the window asks for the picture at 1x as its
# minimum size. Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
for tool in Xvfb xdotool xwininfo xprop xwd convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 0
  fi
done
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/run" "$SCRATCH/scenes"
chmod 700 "$SCRATCH/run"
S=$SCRATCH
export XDG_RUNTIME_DIR=$S/run  # our own lock folder: other runs on this machine do not interfere
unset WAYLAND_DISPLAY
# The X and GL drivers SDL loads keep allocations of their own until exit; in a sanitizer build
# they would be reported as leaks of the window runs, so leak detection is off for this test only.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

# A free display: Xvfb picks the number and writes it to fd 3.
# -noreset: the server otherwise resets each time its last client leaves, and a program started
# during the reset finds no display.
# (Measured under load: 30 of 200 back-to-back clients found no display without it, 0 with it.)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$S/display" >"$S/xvfb.log" 2>&1 &
xvfb=$!
pids+=($xvfb)

# Wall-clock deadlines for the waits below: generous, since a loaded machine is slow, and each
# wait ends as soon as what it waits for is there.
deadline() { echo $(( $(date +%s%N) + $1 * 1000000000 )); }
before() { [ "$(date +%s%N)" -lt "$1" ]; }

fail() {
  echo "FAIL: $*"
  kill -0 "$xvfb" 2>/dev/null || echo "(the test's X server has ended: $(cat "$S/xvfb.log"))"
  exit 1
}

# The server writes its display number once it takes connections.
t=$(deadline 60)
until [ -s "$S/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
  before "$t" || fail "Xvfb gave no display number within 60 s"
  sleep 0.05
done
export DISPLAY=":$(head -1 "$S/display")"

# Sends WM_DELETE_WINDOW, as a window manager's close button does.
closewindow() {
  python3 - "$1" <<'PY'
import ctypes, sys, time
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
win = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.window = win
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, win, 0, 0, ctypes.byref(e))
x.XSync(d, 0)
x.XCloseDisplay(d)
print(time.time_ns())  # when the server had it: the program's time to end counts from here
PY
}

# Waits for the window of our child $1 (by its process id and title), once it is shown; prints
# its id.
findwindow() {
  local t w
  t=$(deadline 60)
  while before "$t"; do
    kill -0 "$1" 2>/dev/null || return 1
    w=$(xdotool search --all --pid "$1" --name '^Tilt Sandbox$' 2>/dev/null | head -1 || true)
    if [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then echo "$w"; return 0; fi
    sleep 0.05
  done
  return 1
}

# Waits up to $2 seconds for our child $1 to end; its exit code goes to $code.
waitexit() {
  local deadline=$(( $(date +%s%N) + $2 * 1000000000 ))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.02
  done
  code=0
  wait "$1" || code=$?
}

shot() { xwd -id "$1" -silent | convert xwd:- "PNG24:$2"; }

# The minimum size the window asks the window manager for, as WxH.
minsize() {
  xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p'
}

# Every windowed run below dumps its state each frame (then ends, after ten minutes): the test
# waits on the frames the program has run, not on the clock, before it looks or sends more input.
python3 -c 'import sys; open(sys.argv[1], "w").write("frames 1\ndump %s\n" % sys.argv[2] * 18000)' \
  "$S/live.txt" "$S/live.json"
# Starts the program in the background with its log in $1 and the other arguments; app is its pid.
launch() {
  local log=$1
  shift
  rm -f "$S/live.json"
  "$TILTSANDBOX" --script "$S/live.txt" "$@" >"$S/$log" 2>&1 &
  app=$!
  pids+=($app)
}
# The frame of the program's last dump, -1 before the first.
# (The file is rewritten each frame: a read that finds it empty tries again.)
frame() {
  local f
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    f=$(sed -n 's/^{ *"frame": *\([0-9]*\).*/\1/p' "$S/live.json" 2>/dev/null | head -1)
    [ -n "$f" ] && { echo "$f"; return; }
    sleep 0.01
  done
  echo -1
}
# Waits until the program has run ${1:-2} frames more than it had: input sent before then has
# been taken by a frame's update and the frame shown.
settle() {
  local f0 t
  f0=$(frame)
  t=$(deadline 60)
  until [ "$(frame)" -ge $((f0 + ${1:-2})) ]; do
    kill -0 "$app" 2>/dev/null || fail "the program ended while the test waited for its frames: $(cat "$S"/*.log)"
    before "$t" || fail "the program ran no frames for 60 s (at frame $f0)"
    sleep 0.02
  done
}
# A drag, one event a frame: each is seen by its own frame's update, however slow the machine.
drag() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  settle
  shift 2
  while [ $# -ge 2 ]; do
    xdotool mousemove --window "$win" "$1" "$2"
    settle
    shift 2
  done
  xdotool mouseup 1
  settle 3
}

# ---- first run: size, stylus drag, second copy, close ------------------------------------------
launch app.log --fresh --scale 2 --dir "$S/scenes"
win=$(findwindow "$app") || fail "no window appeared: $(cat "$S/app.log")"
geom=$(xwininfo -id "$win")
w=$(sed -n 's/.*Width: //p' <<<"$geom")
h=$(sed -n 's/.*Height: //p' <<<"$geom")
[ "$w" = 480 ] && [ "$h" = 640 ] || fail "window is ${w}x${h}, expected 480x640 (240x320 at scale 2)"
[ "$(minsize "$win")" = 240x320 ] || fail "minimum size is '$(minsize "$win")', expected 240x320"
# The window's icon is the application icon of the art (64 px): the same colours where it is opaque.
xprop -id "$win" -f _NET_WM_ICON 32c _NET_WM_ICON >"$S/icon.txt"
python3 - "$S/icon.txt" "$SOURCE_DIR/assets/icons/tiltsandbox-64.png" "$SOURCE_DIR/tests/scripts" <<'PY' || fail "the window icon is not the application icon"
import sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import read_png
text = open(sys.argv[1]).read()
assert "=" in text, text
v = [int(x) for x in text.split("=", 1)[1].replace(",", " ").split()]
w, h, px = v[0], v[1], v[2:]
art = read_png(sys.argv[2])
assert (w, h) == (len(art[0]), len(art)) == (64, 64), (w, h)
assert px[0] >> 24 == 0, "the tile's rounded corner is see-through"
opaque = [(i % w, i // w, p) for i, p in enumerate(px[:w * h]) if p >> 24 == 255]
assert len(opaque) > 2000, len(opaque)
for x, y, p in opaque:
    assert ((p >> 16) & 255, (p >> 8) & 255, p & 255) == art[y][x], (x, y, hex(p), art[y][x])
PY

settle
shot "$win" "$S/before.png"
# A drag in the world area with the box tool: the stylus draws a box.
drag 100 100 180 160 260 220
shot "$win" "$S/after.png"

# A second copy exits 0 at once and leaves one window.
"$TILTSANDBOX" --fresh --scale 2 --dir "$S/scenes" >"$S/second.log" 2>&1 &
second=$!
waitexit "$second" 20 || fail "the second copy kept running"
[ "$code" = 0 ] || fail "the second copy exited $code: $(cat "$S/second.log")"
n=$(xdotool search --name '^Tilt Sandbox$' | wc -l)
[ "$n" = 1 ] || fail "$n windows after the second start; their processes: $(for w in $(xdotool search --name '^Tilt Sandbox$'); do
  xdotool getwindowpid "$w" || true; done | xargs) (the first copy is $app, the second was $second)"

first=$app
start=$(closewindow "$win")
# A copy started while the first is ending runs in its place (the first no longer answers).
launch app2.log --fresh --scale 2 --dir "$S/scenes"
waitexit "$first" 10 || fail "the program did not end after the window was closed"
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$code" = 0 ] || fail "closing the window gave exit code $code"
[ "$ms" -lt 1000 ] || fail "closing the window took $ms ms"

python3 - "$S" "$SOURCE_DIR/tests/scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png
s = sys.argv[1]
before, after = read_png(s + "/before.png"), read_png(s + "/after.png")
assert len(after) == 640 and len(after[0]) == 480, (len(after), len(after[0]))
# The menu bar (device rows 272..319) is drawn: not all black.
menu = sum(1 for y in range(560, 640, 4) for x in range(0, 480, 4) if after[y][x] != (0, 0, 0))
assert menu > 500, "menu bar missing: %d lit points" % menu
# The drag drew something in the world area (device rows 0..271).
changed = sum(1 for y in range(0, 540) for x in range(0, 480) if before[y][x] != after[y][x])
assert changed > 50, "the drag changed only %d pixels of the world area" % changed
PY

# ---- second run: a click on the quit button is a stylus press --------------------------------
win=$(findwindow "$app") || fail "a copy started as the first was ending did not run: $(cat "$S/app2.log")"
settle
xdotool mousemove --window "$win" 455 26 click 1  # the quit button, device point (227, 13)
waitexit "$app" 10 || fail "a click on the quit button did not end the program"
[ "$code" = 0 ] || fail "the quit button gave exit code $code"

# ---- a SIGTERM ends it the same way ----------------------------------------------------------
launch app3.log --fresh --scale 1 --screen 320x240 --dir "$S/scenes"
win=$(findwindow "$app") || fail "no window appeared on the third run"
geom=$(xwininfo -id "$win")
w=$(sed -n 's/.*Width: //p' <<<"$geom")
h=$(sed -n 's/.*Height: //p' <<<"$geom")
[ "$w" = 320 ] && [ "$h" = 240 ] || fail "turned window is ${w}x${h}, expected 320x240"
[ "$(minsize "$win")" = 320x240 ] || fail "turned window's minimum size is '$(minsize "$win")', expected 320x240"
kill -TERM "$app"
waitexit "$app" 10 || fail "SIGTERM did not end the program"
[ "$code" = 0 ] || fail "SIGTERM gave exit code $code"
# ---- margins: presses there are ignored, a drag into them stops at the edge --------------------
# The same drag headless gives the box the clamped drag must draw: from (150, 100) to past the
# right edge at (290, 150).
cat >"$S/drag.txt" <<EOF
frames 5
down 150 100
frames 1
move 200 130
frames 1
move 290 150
frames 1
up
frames 30
dump $S/drag.json
EOF
"$TILTSANDBOX" --headless --script "$S/drag.txt" --dir "$S/scenes" || fail "the headless drag failed"
launch app4.log --fresh --scale 2 --dir "$S/scenes"
win=$(findwindow "$app") || fail "no window appeared on the margin run (DISPLAY=$DISPLAY): $(cat "$S/app4.log" "$S/xvfb.log")"
# 700 x 700 keeps scale 2: the picture is 480 x 640 at (110, 30), with margins all round.
xdotool windowsize "$win" 700 700
settle
xdotool mousemove --window "$win" 650 56 click 1   # right of the quit button (device row 13)
settle
xdotool mousemove --window "$win" 254 690 click 1  # below the arrow tab (device column 72)
settle
xdotool mousemove --window "$win" 20 600 click 1   # left of the box tool button
settle
kill -0 "$app" 2>/dev/null || fail "a press in the margin beside the quit button ended the program"
drag 410 230 510 290 690 330
settle 30  # as the headless run: 30 frames after the release
kill -TERM "$app"
waitexit "$app" 10 || fail "the margin run did not end on SIGTERM"
[ "$code" = 0 ] || fail "the margin run exited $code: $(cat "$S/app4.log")"
cp "$S/live.json" "$S/margins.json"  # its last dump, whole once the program has ended
python3 - "$S/drag.json" "$S/margins.json" <<'PY'
import json, sys
ref, got = (json.load(open(p)) for p in sys.argv[1:])
# The margin presses changed nothing: the box tool stayed, so the drag drew one box, the size of
# the headless drag that the shell clamped to the edge.
assert got["tool"] == ref["tool"], ("tool", got["tool"], ref["tool"])
assert got["nboxes"] == ref["nboxes"] == 6, ("objects", got["nboxes"], ref["nboxes"])
a, b = ref["objects"][-1], got["objects"][-1]
assert (a["shape"], a["halfw"], a["halfh"]) == (b["shape"], b["halfw"], b["halfh"]), (a, b)
PY
echo "xvfb window: ok"
