#!/usr/bin/env bash
# The undo and redo buttons: undo at start does nothing; a box that fell after its gesture jumps
# back to where it was drawn and redo returns it to where it fell; after two undos a new gesture
# leaves the older states reachable by redo.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"

tap() { printf 'down %s %s\nframes 1\nup\nframes 1\n' "$1" "$2"; }
UNDO="203 284"
REDO="227 284"

{
    echo "frames 2"
    tap $UNDO
    echo "dump $S/start.json"
    # box A, 20 x 20 half size, drawn in mid-air
    printf 'down 100 60\nframes 1\nmove 140 100\nframes 1\nup\nframes 1\n'
    echo "dump $S/drawn.json"
    echo "frames 45"
    printf 'key enter\nframes 1\n'   # pause, so that positions stay put between dumps
    echo "dump $S/fallen.json"
    tap $UNDO
    echo "dump $S/undo1.json"
    tap $REDO
    echo "dump $S/redo1.json"
    tap $REDO
    echo "dump $S/redo2.json"
    tap $UNDO
    tap $UNDO
    echo "dump $S/undo2.json"
    # box B, 10 x 10 half size
    printf 'down 40 40\nframes 1\nmove 60 60\nframes 1\nup\nframes 1\n'
    echo "dump $S/newgesture.json"
    tap $UNDO
    echo "dump $S/undo3.json"
    tap $REDO
    echo "dump $S/redo3.json"
    tap $REDO
    echo "dump $S/redo4.json"
    echo "check"
} > "$S/undo.txt"

"$TILTSANDBOX" --headless --script "$S/undo.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

def state(name):
    d = dump(S + "/" + name + ".json")
    return d, d["undo"]["cursor"], d["undo"]["top"], [o["halfw"] for o in d["objects"][5:]]

d, c, t, sizes = state("start")
check((c, t, d["nboxes"]) == (0, 0, 5), "undo at start does nothing: %d %d %d" % (c, t, d["nboxes"]))

d, c, t, sizes = state("drawn")
check((c, t, sizes) == (1, 1, [20]), "gesture pushed: cursor %d top %d %s" % (c, t, sizes))
drawn_y = newest(d)["y"]
d, c, t, sizes = state("fallen")
fallen_y = newest(d)["y"]
check(fallen_y > drawn_y + 50, "box fell from %d to %d" % (drawn_y, fallen_y))

d, c, t, sizes = state("undo1")
check((c, t) == (1, 2), "first undo keeps the live world on top: cursor %d top %d" % (c, t))
check(near(newest(d)["y"], drawn_y, 1), "undo: box back where it was drawn (%d, drawn %d)" % (newest(d)["y"], drawn_y))
d, c, t, sizes = state("redo1")
check(c == 2 and near(newest(d)["y"], fallen_y, 1), "redo: box back where it fell (%d, fell to %d)" % (newest(d)["y"], fallen_y))
d, c, t, sizes = state("redo2")
check(c == 2 and near(newest(d)["y"], fallen_y, 1), "second redo does nothing")

d, c, t, sizes = state("undo2")
# At cursor = top = 2 the first undo pushes the live world as entry 3 and restores entry 2.
check((c, t, sizes) == (1, 3, [20]), "two undos reach the drawn box: cursor %d top %d %s" % (c, t, sizes))
d, c, t, sizes = state("newgesture")
check((c, t, sizes) == (2, 3, [20, 10]), "new gesture: cursor %d top %d %s" % (c, t, sizes))
d, c, t, sizes = state("undo3")
check((c, t, sizes) == (1, 3, [20]), "undo restores the state before the new gesture: %d %d %s" % (c, t, sizes))
d, c, t, sizes = state("redo3")
check((c, sizes) == (2, [20, 10]), "redo walks to the new state: %d %s" % (c, sizes))
d, c, t, sizes = state("redo4")
check((c, sizes) == (3, [20]) and near(newest(d)["y"], fallen_y, 1),
      "and then to the older entry above it: %d %s" % (c, sizes))
check(d["DivFactor"] == 60, "gravity setting 60 after a restore")
finish()
PY
