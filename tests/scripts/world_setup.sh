#!/usr/bin/env bash
# The world as set up at start: the five boundary boxes in the dump, their red outlines on screen,
# and the menu bar rows left alone while only the world area is refreshed.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"

cat > "$S/setup.txt" <<SCRIPT
frames 3
dump $S/out.json
shot $S/start.png
# a box drawn in the world area and left to fall: the world changes, the menu rows must not
down 100 100
frames 1
move 130 120
frames 1
up
frames 20
shot $S/later.png
dump $S/later.json
# the action key pauses and asks for one full redraw: the play button in the menu rows changes
key enter
frames 1
shot $S/paused.png
dump $S/paused.json
# paused: the box hangs in mid-air and is still drawn every frame
frames 10
shot $S/paused2.png
dump $S/paused2.json
SCRIPT

"$TILTSANDBOX" --headless --script "$S/setup.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png, dump, check, finish

S = sys.argv[1]

d = dump(S + "/out.json")
# Positions as read back from the bodies: 321 / 20 and 264 / 20 lose a pixel as floats.
want = [(241, 320, 1, 1), (235, 0, 5, 320), (0, 0, 240, 5), (0, 0, 5, 320), (120, 263, 200, 4)]
objs = d["objects"]
check(d["nboxes"] == 5 and len(objs) == 5, "five objects, got %d" % len(objs))
for i, (o, (x, y, hw, hh)) in enumerate(zip(objs, want)):
    got = (o["pos"], o["slot"], o["state"], o["shape"], o["dynamic"], o["x"], o["y"], o["halfw"], o["halfh"], o["angle"])
    check(got == (i, i, 1, 0, 0, x, y, hw, hh, 0), "object %d: %s" % (i, got))
    check(o["awake"] is False and o["vx"] == 0 and o["vy"] == 0, "object %d is a resting static body" % i)
check(d["DivFactor"] == 60, "DivFactor %s" % d["DivFactor"])
check(d["gravity"] == [0, 10], "gravity %s" % d["gravity"])
check(d["tilt"] == [0, 600], "tilt %s" % d["tilt"])
check(d["tool"] == 10 and d["running"] == 1, "tool %s running %s" % (d["tool"], d["running"]))
check(d["touch_owner"] == 0 and d["new_dynamic"] == 1 and d["joint_centers"] == 0, "editor start values")
check(d["njoints"] == 0 and d["joints"] == [], "no joints")
check(d["picker_open"] is False, "picker closed")

a = read_png(S + "/start.png")
w, h = len(a[0]), len(a)
check((w, h) == (240, 320), "shot size %dx%d" % (w, h))
RED, BLACK = (255, 0, 0), (0, 0, 0)
# Outline pixels: left wall's right edge, right wall's left edge, top wall's lower edge, and the
# ground's top edge as drawn from its read-back centre (263 - 4 = 259) and its bottom edge (267).
for x, y, what in [(5, 100, "left wall"), (230, 100, "right wall"), (100, 5, "top wall"),
                   (100, 259, "ground top"), (100, 267, "ground bottom"), (20, 259, "ground top, left")]:
    check(a[y][x] == RED, "%s at (%d,%d) is %s" % (what, x, y, a[y][x]))
for x, y in [(100, 100), (4, 100), (6, 100), (100, 4), (100, 6), (100, 258), (100, 260), (229, 150), (231, 150)]:
    check(a[y][x] == BLACK, "background at (%d,%d) is %s" % (x, y, a[y][x]))

d2 = dump(S + "/later.json")
check(d2["nboxes"] == 6 and d2["objects"][5]["dynamic"] == 1, "the drawn box exists and is dynamic")
b = read_png(S + "/later.png")
check(any(a[y] != b[y] for y in range(0, 272)), "the world area changed")
changed = [y for y in range(272, 320) if a[y] != b[y]]
check(not changed, "rows below 271 changed: %s" % changed[:5])

d3 = dump(S + "/paused.json")
check(d3["running"] == 0, "the action key paused the world")
c = read_png(S + "/paused.png")
check(any(b[y] != c[y] for y in range(272, 320)), "the full redraw after the action key shows in the menu rows")

d4 = dump(S + "/paused2.json")
o3, o4 = d3["objects"][5], d4["objects"][5]
check((o3["x"], o3["y"]) == (o4["x"], o4["y"]) and o4["y"] < 240, "paused box moved: %s" % [o3, o4])
e = read_png(S + "/paused2.png")
top = o4["y"] - o4["halfh"]  # unturned box: its top edge row
check(o4["angle"] == 0 and e[top][o4["x"]] == (255, 255, 255), "paused box outline drawn at row %d" % top)

finish()
PY
