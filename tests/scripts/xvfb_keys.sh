#!/usr/bin/env bash
# Shortcuts and the kept world in the real SDL window under Xvfb, with keys typed by xdotool:
# Ctrl+Z undoes, Space pauses, Ctrl+S opens the picker and Escape cancels it, F12 writes the
# picture at 1x (the window shows it at scale 2) and prints its path, Ctrl+Q ends the program; the
# next start shows the same world; closing the window, SIGTERM, SIGINT and SIGHUP keep it too, and
# --fresh starts with the set-up world; under a window manager (jwm) F11 toggles full screen.
# Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
for tool in Xvfb xdotool xwininfo xwd convert python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 0
  fi
done
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/run" "$SCRATCH/scenes"
chmod 700 "$SCRATCH/run"
S=$SCRATCH
export XDG_RUNTIME_DIR=$S/run XDG_PICTURES_DIR=$S/pictures
unset WAYLAND_DISPLAY
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"  # X drivers' own allocations

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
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

# The window of our child $1, once it is shown.
findwindow() {
  local t w
  t=$(deadline 60)
  while before "$t"; do
    kill -0 "$1" 2>/dev/null || return 1
    w=$(xdotool search --pid "$1" 2>/dev/null | head -1 || true)
    if [ -n "$w" ] && xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then echo "$w"; return 0; fi
    sleep 0.05
  done
  return 1
}

# Every windowed run dumps its state each frame (then ends, after ten minutes): the test waits on
# the frames the program has run, not on the clock, before it looks or sends more input.
python3 -c 'import sys; open(sys.argv[1], "w").write("frames 1\ndump %s\n" % sys.argv[2] * 18000)' \
  "$S/live.txt" "$S/live.json"
# The frame of the program's last dump, -1 before the first. (The file is rewritten each frame:
# a read that finds it empty tries again.)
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
    kill -0 "$app" 2>/dev/null || fail "the program ended while the test waited for its frames: $(cat "$S/app.log")"
    before "$t" || fail "the program ran no frames for 60 s (at frame $f0)"
    sleep 0.02
  done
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
# Each key in a frame of its own.
keys() {
  for k in "${@:2}"; do
    xdotool key --window "$1" "$k"
    settle
  done
}
start() {
  rm -f "$S/live.json"
  "$TILTSANDBOX" --scale 2 --dir "$S/scenes" --script "$S/live.txt" "$@" >"$S/app.log" 2>&1 &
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
# A drag, one event a frame: each is seen by its own frame's update, however slow the machine.
drag() {
  xdotool mousemove --window "$win" "$1" "$2" mousedown 1
  settle
  xdotool mousemove --window "$win" "$3" "$4"
  settle
  xdotool mouseup 1
  settle 3
}

# ---- run 1: two boxes, two undos, pause, picker, screenshot, Ctrl+Q ----------------------------
start
drag 100 100 180 160
drag 300 120 360 200
keys "$win" ctrl+z ctrl+z   # the first keeps the live world on top, the second drops the second box
keys "$win" space
shot "$win" "$S/paused.png"
keys "$win" F12
keys "$win" ctrl+s
shot "$win" "$S/picker.png"
keys "$win" Escape
shot "$win" "$S/cancelled.png"
finish ctrl+q
[ "$(kept)" = "6 0 60" ] || fail "kept after Ctrl+Q: $(kept), expected 6 objects, paused, gravity 60"
png=$(grep -o "$S/pictures/TiltSandbox-[0-9]\{8\}-[0-9]\{6\}\.png" "$S/app.log" || true)
[ -n "$png" ] && [ -s "$png" ] || fail "F12 printed no screenshot path: $(cat "$S/app.log")"

# ---- run 2: the same world comes back; closing the window keeps it -----------------------------
start
shot "$win" "$S/resumed.png"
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
img = {n: read_png("%s/%s.png" % (s, n)) for n in ("paused", "picker", "cancelled", "resumed", "fresh")}
f12 = read_png(shotfile)
assert (len(f12[0]), len(f12)) == (240, 320), "F12 picture is %dx%d" % (len(f12[0]), len(f12))
# F12 holds the window's picture at 1x: each of its pixels is a 2x2 block of the window (the
# window's 24-bit visual widens the 16-bit colours its own way: up to a unit apart).
near = lambda a, b: all(abs(p - q) <= 4 for p, q in zip(a, b))
bad = sum(1 for y in range(320) for x in range(240) if not near(f12[y][x], img["paused"][2 * y][2 * x]))
assert bad == 0, "F12 picture differs from the window in %d pixels" % bad
def world_diff(a, b):  # device rows 0..271 are the world
    return sum(1 for y in range(0, 544, 2) for x in range(0, 480, 2) if a[y][x] != b[y][x])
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
