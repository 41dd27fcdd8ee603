#!/usr/bin/env bash
# The move tool as a user drags: in a paused world the box follows the stylus exactly and keeps no
# velocity (and falls from there once the world runs again); in a running world a box thrown with
# the stylus flies on at half the speed it had when the stylus was lifted.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

{
  echo "frames 2"
  echo "# box A, left to rest on the ground"
  echo "down 105 185"; echo "frames 1"; echo "move 135 215"; echo "frames 1"; echo "up"; echo "frames 100"
  echo "dump $S/rest.json"
  echo "# pause, box B in mid-air"
  echo "key enter"; echo "frames 1"
  echo "down 50 90"; echo "frames 1"; echo "move 70 110"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "# the move tab: its first button, the move tool, is selected"
  echo "down $B_MOVE_TAB"; echo "frames 1"; echo "up"; echo "frames 1"
  echo "down 62 101"; echo "frames 1"; echo "move 72 91"; echo "frames 1"; echo "move 82 71"; echo "frames 1"
  echo "up"; echo "frames 1"
  echo "dump $S/paused.json"
  echo "frames 10"
  echo "dump $S/paused_later.json"
  echo "key enter"; echo "frames 15"
  echo "dump $S/resumed.json"
  echo "frames 60"
  echo "# throw A up and to the right"
  echo "down 120 240"; echo "frames 1"
  for i in 1 2 3 4 5 6 7 8; do echo "move $((120 + 8 * i)) $((240 - 8 * i))"; echo "frames 1"; done
  echo "dump $S/before_release.json"
  echo "up"; echo "frames 1"
  echo "dump $S/after_release.json"
  echo "check"
} > "$S/move.txt"

"$TILTSANDBOX" --headless --script "$S/move.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

d = dump(S + "/rest.json")
a_slot = newest(d)["slot"]
check(d["nboxes"] == 6, "box A drawn")

d = dump(S + "/paused.json")
check(d["running"] == 0 and d["tool"] == 1, "paused with the move tool: %d %d" % (d["running"], d["tool"]))
b = newest(d)
b_slot = b["slot"]
check((b["x"], b["y"]) == (80, 70), "box B follows the stylus, offset kept: (%d, %d)" % (b["x"], b["y"]))
check(b["vx"] == 0 and b["vy"] == 0, "box B has no velocity after the move: %s %s" % (b["vx"], b["vy"]))
b2 = obj_by_slot(dump(S + "/paused_later.json"), b_slot)
check((b2["x"], b2["y"]) == (80, 70), "box B stays put while paused")

d = dump(S + "/resumed.json")
b = obj_by_slot(d, b_slot)
check(d["running"] == 1, "running again")
check(b["x"] == 80 and b["y"] > 75, "box B falls from where it was put: (%d, %d)" % (b["x"], b["y"]))

pre = obj_by_slot(dump(S + "/before_release.json"), a_slot)
post = obj_by_slot(dump(S + "/after_release.json"), a_slot)
check(pre["vx"] > 1.0 and pre["vy"] < -1.0, "box A is being dragged up and right: %s %s" % (pre["vx"], pre["vy"]))
check(near(post["vx"], 0.5 * pre["vx"], 1e-4), "half the speed: vx %s then %s" % (pre["vx"], post["vx"]))
# gravity adds 10 / 30 units per second during the release frame's step
check(near(post["vy"], 0.5 * pre["vy"] + 10.0 / 30.0, 0.01), "half the speed: vy %s then %s" % (pre["vy"], post["vy"]))
check(pre["y"] < 235, "box A lifted off the ground: y %d" % pre["y"])
finish()
PY
