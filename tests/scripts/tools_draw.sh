#!/usr/bin/env bash
# Box and circle tools as a user draws: a box dragged from bottom right to top left falls and comes
# to rest on the ground, a tap makes the 2 x 2 box, a 3-right-4-down circle drag gives radius 5, and
# the static option makes red static boxes.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

cat > "$S/draw.txt" <<SCRIPT
frames 2
# box tool (the start tool): from bottom right to top left
down 150 200
frames 1
move 130 180
frames 1
move 110 160
frames 1
up
frames 1
dump $S/box_new.json
frames 120
dump $S/box_rest.json
shot $S/box_rest.png
# a tap: press and release inside one frame; the shell shows the release a frame later
down 200 60
up
frames 2
dump $S/tap.json
# circle tool, centre then 3 right and 4 down
down $B_TOOL2
frames 1
up
frames 1
down 60 100
frames 1
move 63 104
frames 1
up
frames 1
dump $S/circle.json
# the dynamic/static option, then the box tool again
down $B_OPTION
frames 1
up
frames 1
down $B_TOOL1
frames 1
up
frames 1
down 40 40
frames 1
move 80 60
frames 1
up
frames 30
dump $S/static.json
shot $S/static.png
check
SCRIPT

"$TILTSANDBOX" --headless --script "$S/draw.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

d = dump(S + "/box_new.json")
b = newest(d)
check(d["nboxes"] == 6, "one box added: %d objects" % d["nboxes"])
check((b["shape"], b["dynamic"], b["x"], b["halfw"], b["halfh"]) == (0, 1, 130, 20, 20),
      "box dragged backwards: %s" % b)
check(near(b["y"], 180, 1), "box centre y %d" % b["y"])

d = dump(S + "/box_rest.json")
b = obj_by_slot(d, b["slot"])
check(b is not None and b["state"] == 1, "the box is still there")
# The ground's top edge is at 13.0 m: the box's centre rests 20 pixels above it.
check(near(b["y"], 239, 2) and b["x"] == 130, "box rests on the ground at (%d, %d)" % (b["x"], b["y"]))
check(abs(b["vx"]) < 0.05 and abs(b["vy"]) < 0.05 and b["angle"] == 0, "box at rest: %s" % b)
a = read_png(S + "/box_rest.png")
top = (b["y"] * 256 + 128 - 20 * 256) >> 8
check(is_white(a[top][130]), "dynamic box outline is white at (130, %d): %s" % (top, a[top][130]))

d = dump(S + "/tap.json")
t = newest(d)
check((t["shape"], t["x"], t["halfw"], t["halfh"]) == (0, 200, 1, 1), "a tap makes the 2 x 2 box: %s" % t)

d = dump(S + "/circle.json")
c = newest(d)
check(d["tool"] == 11, "circle tool selected: %d" % d["tool"])
check((c["shape"], c["x"], c["halfw"]) == (1, 60, 5), "circle of radius 5 at x 60: %s" % c)
check(near(c["y"], 100, 1), "circle centre y %d" % c["y"])

d = dump(S + "/static.json")
s = newest(d)
check(d["new_dynamic"] == 0 and d["tool"] == 10, "static option on, box tool: %d %d" % (d["new_dynamic"], d["tool"]))
check((s["shape"], s["dynamic"], s["x"], s["y"], s["halfw"], s["halfh"]) == (0, 0, 60, 50, 20, 10),
      "static box stays where it was drawn: %s" % s)
check(s["vx"] == 0 and s["vy"] == 0, "static box has no velocity")
a = read_png(S + "/static.png")
for x, y in [(60, 40), (45, 60), (40, 50), (80, 50)]:
    check(is_red(a[y][x]), "static box outline red at (%d, %d): %s" % (x, y, a[y][x]))
finish()
PY
