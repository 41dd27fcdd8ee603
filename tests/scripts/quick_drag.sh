#!/usr/bin/env bash
# Gestures whose every message comes within one frame, as a quick drag's or a double tap's can:
# a box dragged from (60, 100) to (100, 140) with its press, moves and release between two frames
# is 40 x 40 at (80, 120), as the slow drag beside it; a double tap in one frame makes two boxes.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
python3 - "$TILTSANDBOX" "$SCRATCH" "$(dirname "$0")" <<'PY'
import subprocess, sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import check, dump, finish, newest
app, S = sys.argv[1], sys.argv[2]
body = """frames 2
key enter
frames 1
down 60 100
frames 1
move 80 120
frames 1
move 100 140
frames 1
up
frames 2
dump S/slow.json
down 140 100
move 160 120
move 180 140
up
frames 4
dump S/quick.json
down 40 200
up
down 200 200
up
frames 6
dump S/taps.json
shot S/end.png
check
"""
open(S + "/s.txt", "w").write(body.replace("S/", S + "/"))
p = subprocess.run([app, "--headless", "--script", S + "/s.txt", "--dir", S + "/scenes"], capture_output=True, text=True)
check(p.returncode == 0, "exit %d %s" % (p.returncode, p.stderr))
slow, quick, taps = dump(S + "/slow.json"), dump(S + "/quick.json"), dump(S + "/taps.json")
key = lambda o: (o["shape"], o["halfw"], o["halfh"], o["y"])
a, b = newest(slow), newest(quick)
check(quick["nboxes"] == slow["nboxes"] + 1 and key(a) == key(b) == (0, 20, 20, 120) and (a["x"], b["x"]) == (80, 160),
      "the drag within one frame draws the box the slow one does: %s, %s" % (a, b))
last = taps["objects"][-2:]
check(taps["nboxes"] == quick["nboxes"] + 2 and [(o["x"], o["y"], o["halfw"]) for o in last] == [(40, 200, 1), (200, 200, 1)],
      "a double tap within one frame makes both boxes: %s" % last)
finish()
PY
echo "quick_drag: ok"
