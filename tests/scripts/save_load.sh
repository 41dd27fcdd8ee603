#!/usr/bin/env bash
# Saving and loading through the file picker: a paused scene with a box, a circle, a pin and a bar
# is saved with "New File" (Scene000.wld in --dir), the world is cleared, the scene is loaded back
# from the picker and the same objects and joints are found; cancel changes nothing; a damaged
# file is refused and leaves the world as it was.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/dir" "$SCRATCH/bad"
S=$SCRATCH

# Save tab gestures: press its icon, slide onto a button, lift there.
save_tab() {
    printf 'down %s\nframes 1\nmove %s\nframes 1\nup\nframes %s\n' "$B_SAVE_TAB" "$1" "$2"
}

{
    cat <<SCRIPT
frames 2
key enter
frames 1
# a box, then a circle of radius 10
down 60 100
frames 1
move 100 140
frames 1
up
frames 1
down $B_TOOL2
frames 1
up
frames 1
down 160 120
frames 1
move 170 120
frames 1
up
frames 1
# joint tool: a pin on the box, a bar from the box to the circle
down $B_TOOL4
frames 1
up
frames 1
down 80 120
frames 1
up
frames 1
down 70 110
frames 1
move 120 115
frames 1
move 165 120
frames 1
up
frames 1
dump $S/before.json
SCRIPT
    save_tab "$B_SAVE" 3
    cat <<SCRIPT
dump $S/save_picker.json
shot $S/save_picker.png
down $B_CELL0
frames 1
up
frames 2
dump $S/saved.json
SCRIPT
    save_tab "$B_CLEAR" 2   # Clear World
    echo "dump $S/cleared.json"
    save_tab "$B_LOAD" 3   # load: the picker opens
    cat <<SCRIPT
shot $S/load_picker.png
# cancel with the quit button: nothing is loaded and the program goes on
down $B_QUIT
frames 1
up
frames 2
dump $S/cancelled.json
SCRIPT
    save_tab "$B_LOAD" 3
    cat <<SCRIPT
down $B_CELL0
frames 1
up
frames 1
dump $S/loaded.json
SCRIPT
} > "$S/save_load.txt"

"$TILTSANDBOX" --headless --script "$S/save_load.txt" --dir "$S/dir"

# A damaged copy (one byte short) in a folder of its own.
head -c -1 "$S/dir/Scene000.wld" > "$S/bad/Scene000.wld"
{
    echo "frames 2"
    echo "key enter"
    echo "frames 1"
    echo "dump $S/bad_before.json"
    save_tab "$B_LOAD" 3
    printf 'down %s\nframes 1\nup\nframes 1\n' "$B_CELL0"
    echo "dump $S/bad_after.json"
} > "$S/bad.txt"
"$TILTSANDBOX" --headless --script "$S/bad.txt" --dir "$S/bad"

python3 - "$S" "$(dirname "$0")" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

before = dump(S + "/before.json")
check(before["nboxes"] == 7 and before["njoints"] == 2 and before["running"] == 0,
      "scene drawn while paused: %d objects, %d joints" % (before["nboxes"], before["njoints"]))

d = dump(S + "/save_picker.json")
check(d["picker_open"] is True, "the save picker is open")
saved = os.path.join(S, "dir", "Scene000.wld")
check(os.path.exists(saved), "New File writes Scene000.wld")
if os.path.exists(saved):
    size = os.path.getsize(saved)
    check(size == 3608 + 36 * 7 + 24 * 2, "Scene000.wld holds 7 object and 2 joint records: %d bytes" % size)
check(sorted(os.listdir(os.path.join(S, "dir"))) == ["Scene000.wld"], "no temporary file left behind")
d = dump(S + "/saved.json")
check(d["picker_open"] is False and d["nboxes"] == 7, "saving leaves the world as it was")

a = read_png(S + "/save_picker.png")
cell = region(a, 8, 40, 47, 84)
check(any(is_white(p) for r in cell for p in r) and any(p == (0, 0, 0) for r in cell for p in r),
      "save mode: cell 0 shows the New File picture (white on black)")

d = dump(S + "/cleared.json")
check(d["nboxes"] == 2 and d["njoints"] == 0, "Clear World leaves anchor and ground: %d" % d["nboxes"])

a = read_png(S + "/load_picker.png")
check(is_red(a[60][8]), "load mode: cell 0 shows the scene's thumbnail (left wall red): %s" % (a[60][8],))
check(any(is_yellow(p) for r in region(a, 8, 40, 47, 84) for p in r), "the thumbnail shows the bar")

d = dump(S + "/cancelled.json")
check(d["picker_open"] is False and d["nboxes"] == 2 and d["njoints"] == 0, "cancel loads nothing")

after = dump(S + "/loaded.json")
check(after["nboxes"] == before["nboxes"] and after["njoints"] == before["njoints"],
      "loaded: %d objects, %d joints" % (after["nboxes"], after["njoints"]))
check(after["DivFactor"] == 60, "gravity setting 60 after a load")
for i, (o, p) in enumerate(zip(before["objects"], after["objects"])):
    # A circle's halfh is whatever its slot held before; nothing reads it.
    keys = ("shape", "dynamic", "halfw", "angle") + (("halfh",) if o["shape"] == 0 else ())
    same = all(o[k] == p[k] for k in keys)
    check(same and near(o["x"], p["x"], 1) and near(o["y"], p["y"], 1),
          "object %d comes back in place: %s / %s" % (i, o, p))
pos_before = {o["slot"]: i for i, o in enumerate(before["objects"])}
pos_after = {o["slot"]: i for i, o in enumerate(after["objects"])}
for j, (o, p) in enumerate(zip(before["joints"], after["joints"])):
    ends = lambda jt, pos: (pos[jt["obj1"]], pos[jt["obj2"]])
    check(o["type"] == p["type"] and ends(o, pos_before) == ends(p, pos_after) and p["slot"] == j,
          "joint %d joins the same objects: %s / %s" % (j, o, p))
    for k in ("anchor1", "anchor2"):
        check(near(o[k][0], p[k][0], 1) and near(o[k][1], p[k][1], 1), "joint %d %s: %s / %s" % (j, k, o[k], p[k]))

b0, b1 = dump(S + "/bad_before.json"), dump(S + "/bad_after.json")
check(b1["objects"] == b0["objects"] and b1["njoints"] == 0, "a damaged file is refused: the world is unchanged")
finish()
PY
