#!/usr/bin/env bash
# The angle tool turns a box a quarter turn when the stylus circles a quarter turn around it
# (counter-clockwise on the screen), and the clone tool copies the turned box: its preview is
# turned and the copy has the same angle and sizes.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

{
  echo "frames 2"
  echo "key enter"; echo "frames 1"
  echo "# a box centred at (120, 150), 60 x 12"
  echo "down 90 144"; echo "frames 1"; echo "move 150 156"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "dump $S/box.json"
  echo "# the angle tool: press the move tab, slide onto its second button"
  echo "down $B_MOVE_TAB"; echo "frames 1"; echo "move $B_TOOL2"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "down 144 150"; echo "frames 1"
  python3 -c '
import math
for deg in range(10, 91, 10):
    t = math.radians(deg)
    print("move %d %d" % (round(120 + 24 * math.cos(t)), round(150 - 24 * math.sin(t))))
    print("frames 1")'
  echo "up"; echo "frames 1"
  echo "dump $S/turned.json"
  echo "# the clone tool: press the plot tab, slide onto its third button"
  echo "down $B_PLOT_TAB"; echo "frames 1"; echo "move $B_TOOL3"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "down 120 160"; echo "frames 1"; echo "move 60 80"; echo "frames 1"
  echo "shot $S/preview.png"
  echo "move 50 70"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "dump $S/clone.json"
  echo "check"
} > "$S/angle.txt"

"$TILTSANDBOX" --headless --script "$S/angle.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

b = newest(dump(S + "/box.json"))
check((b["x"], b["y"], b["halfw"], b["halfh"], b["angle"]) == (120, 150, 30, 6, 0), "box drawn: %s" % b)

d = dump(S + "/turned.json")
t = obj_by_slot(d, b["slot"])
check(d["tool"] == 2 and d["running"] == 0, "angle tool, paused: %d %d" % (d["tool"], d["running"]))
# A quarter turn counter-clockwise on the screen is a negative body angle (y grows downwards).
check(near(t["body_angle"], -128 * 3.1415 / 256, 1e-4), "body turned a quarter turn: %s" % t["body_angle"])
check(t["angle"] in (-127, -128), "table angle %d" % t["angle"])
check((t["x"], t["y"], t["halfw"], t["halfh"]) == (120, 150, 30, 6), "turned in place: %s" % t)

d = dump(S + "/clone.json")
c = newest(d)
check(d["tool"] == 12 and d["nboxes"] == 7, "clone tool made one copy: %d %d" % (d["tool"], d["nboxes"]))
check((c["shape"], c["dynamic"], c["x"], c["y"], c["halfw"], c["halfh"]) == (0, 1, 50, 70, 30, 6),
      "copy at the release point with the source's sizes: %s" % c)
# The copy is made with the source's table angle; read back from its body the angle may come out
# one unit lower (0.012271484 rad per unit is a little less than pi / 256, and the read-back truncates).
check(abs(c["angle"] - t["angle"]) <= 1, "copy angle %d, source %d" % (c["angle"], t["angle"]))
check(near(c["body_angle"], t["body_angle"], 0.02), "copy body angle %s" % c["body_angle"])
src = obj_by_slot(d, b["slot"])
check((src["x"], src["y"], src["angle"]) == (t["x"], t["y"], t["angle"]), "source unchanged")

# The preview at (60, 80) is the turned box: nearly vertical blue edges at x 53..54 and 65..66.
a = read_png(S + "/preview.png")
blue = lambda p: p[2] > 100 and p[0] < 60 and p[1] < 60  # anti-aliased edges
for y in (60, 80, 100):
    check(any(blue(a[y][x]) for x in range(51, 57)), "preview left edge in row %d" % y)
    check(any(blue(a[y][x]) for x in range(63, 69)), "preview right edge in row %d" % y)
check(not any(blue(a[80][x]) for x in range(30, 50)), "preview is not an unturned 60-wide box")
finish()
PY
