#!/usr/bin/env bash
# The joint and delete tools as a user taps and slides: a tap on one object pins it to the world
# and it swings about the pin; a slide from one object to another makes a bar with two markers;
# a delete tap on the pin removes only the pin, the next tap removes the object.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

cat > "$S/joints.txt" <<SCRIPT
frames 2
key enter
frames 1
# the pendulum: centre (100, 100), 60 x 10
down 70 95
frames 1
move 130 105
frames 1
up
frames 1
# two boxes to link, centres (60, 180) and (170, 180)
down 48 168
frames 1
move 72 192
frames 1
up
frames 1
down 158 168
frames 1
move 182 192
frames 1
up
frames 1
# the joint tool: the plot tab's fourth button
down $B_TOOL4
frames 1
up
frames 1
# a tap near the pendulum's left end
down 75 100
up
frames 2
# a slide from one box to the other
down 60 180
frames 1
move 110 182
frames 1
move 170 180
frames 1
up
frames 2
dump $S/made.json
shot $S/made.png
key enter
frames 20
dump $S/swing.json
shot $S/swing.png
key enter
frames 1
# the delete tool: the move tab's third button
down $B_MOVE_TAB
frames 1
move $B_TOOL3
frames 1
up
frames 1
down 75 100
up
frames 2
dump $S/unpinned.json
down 75 100
up
frames 3
dump $S/deleted.json
check
SCRIPT

"$TILTSANDBOX" --headless --script "$S/joints.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

d = dump(S + "/made.json")
objs = d["objects"]
check(d["nboxes"] == 8 and d["tool"] == 13, "three boxes and the joint tool: %d %d" % (d["nboxes"], d["tool"]))
pend, left, right = objs[5]["slot"], objs[6]["slot"], objs[7]["slot"]
check(d["njoints"] == 2, "two joints: %d" % d["njoints"])
pin, bar = d["joints"][0], d["joints"][1]
check((pin["type"], pin["obj1"], pin["obj2"]) == ("pin", 0, pend), "pin to the world: %s" % pin)
check(pin["anchor1"] == [75, 100], "pin at the tap: %s" % pin["anchor1"])
check((bar["type"], bar["obj1"], bar["obj2"]) == ("bar", left, right), "bar between the boxes: %s" % bar)
check(bar["anchor1"] == [60, 180] and bar["anchor2"] == [170, 180], "bar ends: %s %s" % (bar["anchor1"], bar["anchor2"]))
for o in (pend, left, right):
    check(obj_by_slot(d, o)["jointcount"] == 1, "jointcount of %d" % o)

a = read_png(S + "/made.png")
# Markers: the yellow plus sign stands out above and below the horizontal bar line, and the
# pin's plus sits inside the pendulum's outline.
def marker_at(x, y):
    above = any(is_yellow(a[yy][xx]) for yy in range(y - 4, y - 1) for xx in range(x - 1, x + 2))
    below = any(is_yellow(a[yy][xx]) for yy in range(y + 2, y + 4) for xx in range(x - 1, x + 2))
    return above and below
check(marker_at(60, 180), "marker at the bar's first end")
check(marker_at(170, 180), "marker at the bar's second end")
check(marker_at(75, 100), "marker at the pin")
check(is_yellow(a[180][115]), "the bar's line between its ends: %s" % (a[180][115],))
check(not any(is_yellow(a[y][115]) for y in range(174, 178)), "no marker in the middle of the bar")

d = dump(S + "/swing.json")
p = obj_by_slot(d, pend)
check(d["running"] == 1, "running")
check(abs(p["body_angle"]) > 0.3, "the pendulum swings: angle %s" % p["body_angle"])
check(near(dist(p["x"], p["y"], 75, 100), 25, 2), "its centre stays 25 pixels from the pin: (%d, %d)" % (p["x"], p["y"]))
check(p["y"] > 105, "it swings down: y %d" % p["y"])
pin, bar = d["joints"][0], d["joints"][1]
check(near(pin["anchor1"][0], 75, 1) and near(pin["anchor1"][1], 100, 1), "pin stays: %s" % pin["anchor1"])
check(near(dist(*bar["anchor1"], *bar["anchor2"]), 110, 2), "the bar keeps its length: %s %s" % (bar["anchor1"], bar["anchor2"]))

d = dump(S + "/unpinned.json")
check(d["tool"] == 3, "delete tool: %d" % d["tool"])
check(d["njoints"] == 1 and d["joints"][0]["type"] == "bar", "only the pin went: %s" % d["joints"])
check(obj_by_slot(d, pend) is not None, "the pendulum is still there")
check(d["nboxes"] == 8, "no object removed: %d" % d["nboxes"])

d = dump(S + "/deleted.json")
check(obj_by_slot(d, pend) is None, "the second tap removed the pendulum")
check(d["nboxes"] == 7 and d["njoints"] == 1, "the rest stays: %d objects, %d joints" % (d["nboxes"], d["njoints"]))
finish()
PY
