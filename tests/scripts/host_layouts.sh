#!/usr/bin/env bash
# The presented window in the three device screens, headless: the frame unchanged on 240x320,
# turned by a quarter turn on 320x240 (the frame's left edge at the window's bottom), every pixel
# doubled on 480x640; and a touch at a window point reaches the frame point the layout maps it to.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
: "${SOURCE_DIR:?}"

# One run per screen: the same world frame as a shot and as the presented window, then a press
# at a window point whose frame point the dump reports.
run() {  # screen, touch x, touch y
  cat > "$S/$1.txt" <<SCRIPT
frames 2
shot $S/$1_shot.png
winshot $S/$1_win.png
down $2 $3
frames 1
dump $S/$1.json
up
frames 1
SCRIPT
  "$TILTSANDBOX" --headless --screen "$1" --script "$S/$1.txt" --dir "$S"
}
run 240x320 30 40
run 320x240 200 100
run 480x640 101 51

python3 - "$S" "$SOURCE_DIR/tests/scripts" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png, dump, check, finish
s = sys.argv[1]
for screen, (ww, wh), touch in (("240x320", (240, 320), (30, 40)), ("320x240", (320, 240), (139, 200)),
                                 ("480x640", (480, 640), (50, 25))):
    shot, win = read_png("%s/%s_shot.png" % (s, screen)), read_png("%s/%s_win.png" % (s, screen))
    check(len(shot) == 320 and len(shot[0]) == 240, screen + ": shot is not 240 x 320")
    if not check(len(win) == wh and len(win[0]) == ww, "%s: window is %dx%d" % (screen, len(win[0]), len(win))):
        continue
    lit = sum(1 for row in shot for p in row if p != (0, 0, 0))
    check(lit > 1000, screen + ": the frame is nearly empty")
    bad = 0
    for y in range(320):
        for x in range(240):
            p = shot[y][x]
            if screen == "240x320":
                q = [win[y][x]]
            elif screen == "320x240":
                q = [win[239 - x][y]]
            else:
                q = [win[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            bad += any(v != p for v in q)
    check(bad == 0, "%s: %d frame pixels not where the layout puts them" % (screen, bad))
    st = dump("%s/%s.json" % (s, screen))["stylus"]
    check((st["held"], st["x"], st["y"]) == (1, touch[0], touch[1]), "%s: stylus %s" % (screen, st))
finish()
PY
echo "host layouts: ok"
