# Shared by the real-window tests (xvfb_*.sh): sourced, not run. Each test calls need_tools,
# scratch and start_xvfb in that order; the helpers below then work on $S, $app and $win.
# (Not named *.sh: every tests/scripts/*.sh is a test of its own.)

# Skips the test (exit 0) where one of the tools is missing.
need_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed"
      exit 0
    fi
  done
}

# A fresh $SCRATCH as $S, with our own lock folder: other runs on this machine do not interfere.
scratch() {
  rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/run" "$SCRATCH/scenes"
  chmod 700 "$SCRATCH/run"
  S=$SCRATCH
  export XDG_RUNTIME_DIR=$S/run
  unset WAYLAND_DISPLAY
  # The X and GL drivers SDL loads keep allocations of their own until exit; in a sanitizer build
  # they would be reported as leaks of the window runs, so leak detection is off for these tests.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# Every process the test starts goes in pids; all are ended when it exits.
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# Wall-clock deadlines for the waits: generous, since a loaded machine is slow, and each wait
# ends as soon as what it waits for is there.
deadline() { echo $(( $(date +%s%N) + $1 * 1000000000 )); }
before() { [ "$(date +%s%N)" -lt "$1" ]; }

fail() {
  echo "FAIL: $*"
  kill -0 "$xvfb" 2>/dev/null || echo "(the test's X server has ended: $(cat "$S/xvfb.log"))"
  exit 1
}

# Starts the test's own Xvfb on a free display (Xvfb picks the number and writes it to fd 3) and
# exports DISPLAY once the server takes connections; xvfb is its pid.
# -noreset: the server otherwise resets each time its last client leaves, and a program started
# during the reset finds no display.
# (Measured under load: 30 of 200 back-to-back clients found no display without it, 0 with it.)
# $1, when given, is the screen's size (default 1024x768).
start_xvfb() {
  trap cleanup EXIT
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$S/display" >"$S/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  local t
  t=$(deadline 60)
  until [ -s "$S/display" ]; do
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start"
    before "$t" || fail "Xvfb gave no display number within 60 s"
    sleep 0.05
  done
  export DISPLAY=":$(head -1 "$S/display")"
}

# Sends WM_DELETE_WINDOW to window $1, as a window manager's close button does.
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

# Waits for the window of our child $1 (by its process id and, given $2, by a title that matches
# $2 as well), once it is shown; prints its id.
findwindow() {
  local t w
  t=$(deadline 60)
  while before "$t"; do
    kill -0 "$1" 2>/dev/null || return 1
    if [ $# -ge 2 ]; then
      w=$(xdotool search --all --pid "$1" --name "$2" 2>/dev/null | head -1 || true)
    else
      w=$(xdotool search --pid "$1" 2>/dev/null | head -1 || true)
    fi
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

# Every windowed run dumps its state each frame (then ends, after ten minutes), by the script
# $S/live.txt: the test waits on the frames the program has run, not on the clock, before it
# looks or sends more input.
live_script() {
  python3 -c 'import sys; open(sys.argv[1], "w").write("frames 1\ndump %s\n" % sys.argv[2] * 18000)' \
    "$S/live.txt" "$S/live.json"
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
# The program's output, for failure messages (a test whose runs log elsewhere redefines it).
applogs() { cat "$S/app.log"; }
# Waits until the program $app has run ${1:-2} frames more than it had: input sent before then
# has been taken by a frame's update and the frame shown.
settle() {
  local f0 t
  f0=$(frame)
  t=$(deadline 60)
  until [ "$(frame)" -ge $((f0 + ${1:-2})) ]; do
    kill -0 "$app" 2>/dev/null || fail "the program ended while the test waited for its frames: $(applogs)"
    before "$t" || fail "the program ran no frames for 60 s (at frame $f0)"
    sleep 0.02
  done
}
# A drag in window $win through the points (x y)..., one event a frame: each is seen by its own
# frame's update, however slow the machine.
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
