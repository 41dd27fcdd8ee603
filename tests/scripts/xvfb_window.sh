#!/usr/bin/env bash
# The real SDL window under Xvfb: it opens at the expected size, titled "Tilt Sandbox" with the
# application icon; mouse drags and clicks are the stylus; closing the window ends the program with
# exit code 0 within a second; a second copy started while the first runs exits 0 and leaves one
# window, and one started while the first is ending runs in its place. In an enlarged window, presses in the black margin are ignored while a drag from the
# picture into the margin stops at the picture's edge; the window asks for the picture at 1x as its
# minimum size. The quit cross quits on its press but keeps the window until the button is
# released. Skipped where Xvfb, xdotool or ImageMagick are missing.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}" "${SOURCE_DIR:?}"
. "$(dirname "${BASH_SOURCE[0]}")/xvfb_lib.bash"
need_tools Xvfb xdotool xwininfo xprop xwd convert python3
scratch
start_xvfb
live_script
# Each run logs to a file of its own.
applogs() { cat "$S"/*.log; }

# The minimum size the window asks the window manager for, as WxH.
minsize() {
  xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1x\2/p'
}

# Starts the program in the background with its log in $1 and the other arguments; app is its pid.
launch() {
  local log=$1
  shift
  rm -f "$S/live.json"
  "$TILTSANDBOX" --script "$S/live.txt" "$@" >"$S/$log" 2>&1 &
  app=$!
  pids+=($app)
}

# The width and height of window $1.
winsize() { xwininfo -id "$1" | sed -n 's/.*Width: //p; s/.*Height: //p' | xargs; }

# ---- first run: size, stylus drag, second copy, close ------------------------------------------
launch app.log --fresh --scale 2 --dir "$S/scenes"
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "no window appeared: $(cat "$S/app.log")"
read -r w h < <(winsize "$win")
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

# A second copy exits 0 at once and leaves one window. It says so on stderr, with the options it
# did not apply and, when it asked for another folder or a fresh world, how to get it.
hint="(one copy runs at a time: quit it, then start this again to"
while IFS='|' read -r args said; do
  # shellcheck disable=SC2086
  "$TILTSANDBOX" $args >"$S/second.log" 2>&1 &
  second=$!
  waitexit "$second" 20 || fail "the second copy ($args) kept running"
  [ "$code" = 0 ] || fail "the second copy ($args) exited $code: $(cat "$S/second.log")"
  grep -qxF "tiltsandbox: already running: its window was raised; not applied here: $args$said" "$S/second.log" \
    || fail "the second copy ($args) said: $(cat "$S/second.log")"
done <<EOF
--fresh --scale 2 --dir $S/scenes2| $hint open that folder)
--fresh| $hint start with a fresh world)
--scale 2|
EOF
[ ! -e "$S/scenes2" ] || fail "the second copy made its scene folder"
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
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "a copy started as the first was ending did not run: $(cat "$S/app2.log")"
settle
xdotool mousemove --window "$win" 455 26 click 1  # the quit button, device point (227, 13)
waitexit "$app" 10 || fail "a click on the quit button did not end the program"
[ "$code" = 0 ] || fail "the quit button gave exit code $code"

# ---- a SIGTERM ends it the same way ----------------------------------------------------------
launch app3.log --fresh --scale 1 --screen 320x240 --dir "$S/scenes"
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "no window appeared on the third run"
read -r w h < <(winsize "$win")
[ "$w" = 320 ] && [ "$h" = 240 ] || fail "turned window is ${w}x${h}, expected 320x240"
[ "$(minsize "$win")" = 320x240 ] || fail "turned window's minimum size is '$(minsize "$win")', expected 320x240"
kill -TERM "$app"
waitexit "$app" 10 || fail "SIGTERM did not end the program"
[ "$code" = 0 ] || fail "SIGTERM gave exit code $code"
# ---- a scale larger than the screen (1024 x 768) is lowered to the largest that fits ---------
launch app5.log --fresh --scale 4 --dir "$S/scenes"
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "no window appeared at --scale 4: $(cat "$S/app5.log")"
read -r w h < <(winsize "$win")
[ "$w" = 480 ] && [ "$h" = 640 ] || fail "--scale 4 gave a ${w}x${h} window, expected 480x640 (scale 2)"
grep -qx 'tiltsandbox: --scale 4 does not fit the screen: using 2, the largest that does' "$S/app5.log" \
  || fail "--scale 4 said: $(cat "$S/app5.log")"
kill -TERM "$app"
waitexit "$app" 10 || fail "SIGTERM did not end the --scale 4 run"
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
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "no window appeared on the margin run (DISPLAY=$DISPLAY): $(cat "$S/app4.log" "$S/xvfb.log")"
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
# ---- the quit cross: it quits on the press, the window stays until the release -----------------
# (without a script: scripted input has no pointer to wait for)
"$TILTSANDBOX" --fresh --scale 2 --dir "$S/scenes" >"$S/app6.log" 2>&1 &
app=$!
pids+=($app)
win=$(findwindow "$app" '^Tilt Sandbox$') || fail "no window appeared for the quit cross: $(cat "$S/app6.log")"
sleep 0.5  # a few frames
xdotool mousemove --window "$win" 454 26 mousedown 1   # device (227, 13)
sleep 1
kill -0 "$app" 2>/dev/null || fail "the window went before the button was released"
xwininfo -id "$win" 2>/dev/null | grep -q IsViewable || fail "the window is not shown while the button is held"
t0=$(date +%s%N)
xdotool mouseup 1
waitexit "$app" 10 || fail "the release after the quit cross's press did not end the program"
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$code" = 0 ] && [ "$ms" -lt 1000 ] || fail "the quit cross: exit $code $ms ms after the release: $(cat "$S/app6.log")"
echo "xvfb window: ok"
