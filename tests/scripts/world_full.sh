#!/usr/bin/env bash
# A full world (200 objects, the anchor among them) refuses the next object with a word: a box,
# a circle and a clone drawn into it add nothing, and each is told in the notice box and on
# stderr; the notice goes after two seconds.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
python3 - "$TILTSANDBOX" "$SCRATCH" "$(dirname "$0")" <<'PY'
import subprocess, sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import BUTTONS as B, check, dump, finish, read_png
app, S = sys.argv[1], sys.argv[2]

# Paused, then taps (2 x 2 boxes) on a grid until the table is full: the start world has 5.
lines = ["frames 2", "key enter", "frames 1"]
for i in range(195):
    lines += ["down %d %d" % (10 + 11 * (i % 20), 30 + 11 * (i // 20)), "up", "frames 2"]
lines += ["frames 2", "dump S/full.json", "shot S/before.png",
          # one more box: refused with the notice
          "down 60 200", "frames 1", "move 100 240", "frames 1", "up", "frames 3", "dump S/box.json", "shot S/notice.png",
          "frames 70", "shot S/after.png",
          # a circle (the second plot tool, key 2) and a clone (key 3) are refused the same way
          "key 2", "frames 1", "down 150 200", "frames 1", "move 160 200", "frames 1", "up", "frames 3",
          "key 3", "frames 1", "down 10 30", "frames 1", "move 150 220", "frames 1", "up", "frames 3",
          "dump S/end.json", "check"]
open(S + "/s.txt", "w").write("\n".join(lines).replace("S/", S + "/") + "\n")
p = subprocess.run([app, "--headless", "--script", S + "/s.txt", "--dir", S + "/scenes"], capture_output=True, text=True)
check(p.returncode == 0, "exit %d %s" % (p.returncode, p.stderr))
full, box, end = dump(S + "/full.json"), dump(S + "/box.json"), dump(S + "/end.json")
check(full["nboxes"] == 200, "the taps fill the table: %d objects" % full["nboxes"])
check(box["nboxes"] == 200 and end["nboxes"] == 200, "nothing is added: %d, %d" % (box["nboxes"], end["nboxes"]))
told = [l for l in p.stderr.splitlines() if "world is full" in l]
check(told == ["tiltsandbox: the world is full (200 objects): no object was added"] * 3,
      "each refusal is told on stderr: %r" % p.stderr.splitlines())
before, notice, after = (read_png(S + "/%s.png" % n) for n in ("before", "notice", "after"))
rows = sorted({y for y in range(272) for x in range(240) if notice[y][x] != before[y][x]})
check(len(rows) > 10, "the refusal shows a notice on the picture: %d rows changed" % len(rows))
check(after == before, "the notice is gone after two seconds")
finish()
PY
echo "world_full: ok"
