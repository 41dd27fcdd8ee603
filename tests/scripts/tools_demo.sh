#!/usr/bin/env bash
# The demo script runs to its end, writes its three screenshots and names them on stdout, and the
# scene it builds moves.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
: "${SOURCE_DIR:?}"
HERE=$(cd "$(dirname "$0")" && pwd)
cd "$SCRATCH"  # the demo writes its screenshots into the current folder
"$TILTSANDBOX" --headless --script "$SOURCE_DIR/examples/demo.txt" --dir "$SCRATCH" >"$SCRATCH/out.txt"
# It names each picture it wrote, with the folder.
printf '%s\n' "$SCRATCH/demo-1-built.png" "$SCRATCH/demo-2-running.png" "$SCRATCH/demo-3-later.png" | cmp -s - "$SCRATCH/out.txt" \
  || { echo "FAIL: the demo said: $(cat "$SCRATCH/out.txt")"; exit 1; }
# Run from the repository's root, its pictures are no change to the work tree.
if git -C "$SOURCE_DIR" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$SOURCE_DIR" check-ignore -q demo-1-built.png || { echo "FAIL: git does not ignore demo-*.png"; exit 1; }
fi

python3 - "$SCRATCH" "$HERE" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]
shots = [read_png(S + "/demo-%s.png" % n) for n in ("1-built", "2-running", "3-later")]
world = [region(s, 0, 0, 239, 271) for s in shots]
check(world[0] != world[1] and world[1] != world[2], "the scene moves between the screenshots")
# the bar-linked balls, the pendulum's pin and the stack are on screen when built
check(any(is_yellow(p) for p in shots[0][150][60:100]), "the bar between the balls")
check(any(is_yellow(shots[0][y][x]) for y in range(57, 64) for x in range(37, 44)), "the pendulum's pin")
check(is_white(shots[0][231][190]) and is_white(shots[0][202][190]), "the stack")
finish()
PY
