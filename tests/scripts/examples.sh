#!/usr/bin/env bash
# The example worlds the build draws (examples/*.txt, into examples/ beside the program): the
# README's pictures (docs/examples) are the build's; each scene loads through the picker as a
# user's would, and moves when played, every object and joint staying in play.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
: "${SOURCE_DIR:?}"
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/buttons.bash"
# The folder the build drew them into; the browser run (web/test/e2e.sh) loads the native build's.
BUILT=${EXAMPLES_DIR:-$(dirname "$TILTSANDBOX")/examples}
status=0
fail() { echo "FAIL: $*"; status=1; }

names=()
for wld in "$BUILT"/[0-9][0-9]-*.wld; do
  n=$(basename "$wld" .wld)
  names+=("${n#*-}")
done
[ "${#names[@]}" -ge 8 ] || fail "the build made ${#names[@]} example scenes: ${names[*]}"
for n in "${names[@]}"; do
  [ -f "$SOURCE_DIR/examples/$n.txt" ] || fail "$n.wld has no script examples/$n.txt"
  cmp -s "$BUILT/$n.png" "$SOURCE_DIR/docs/examples/$n.png" ||
    fail "docs/examples/$n.png is not the build's picture; if the example changed on purpose, copy $BUILT/$n.png over it"
done

# Each scene as a user's first scene: loaded with Load State's first picture, then played. The
# loaded world is compared with the browser build's (web/test/e2e.sh); the world after two
# seconds of play is not (.state, which the comparison skips): the jointed examples swing
# through sinf/cosf, whose last bit glibc and emscripten's libc may round apart.
for wld in "$BUILT"/[0-9][0-9]-*.wld; do
  n=$(basename "$wld" .wld)
  n=${n#*-}
  mkdir -p "$S/$n"
  cp "$wld" "$S/$n/Scene000.wld"
  cat >"$S/$n/play.txt" <<SCRIPT
frames 2
down $B_SAVE_TAB
frames 1
move $B_LOAD
frames 1
up
frames 3
down $B_CELL0
frames 1
up
frames 2
dump $S/$n/loaded.json
frames 60
check
dump $S/$n/played.state
SCRIPT
  "$TILTSANDBOX" --headless --script "$S/$n/play.txt" --dir "$S/$n" >/dev/null || fail "$n: the run failed"
done

python3 - "$S" "$HERE" "${names[@]}" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]
for n in sys.argv[3:]:
    a, b = dump("%s/%s/loaded.json" % (S, n)), dump("%s/%s/played.state" % (S, n))
    check(a["nboxes"] > 5 and a["running"] == 1, "%s: loaded into a running world: %d objects" % (n, a["nboxes"]))
    check((b["nboxes"], b["njoints"]) == (a["nboxes"], a["njoints"]),
          "%s: objects and joints stay in play: %s -> %s" % (n, (a["nboxes"], a["njoints"]), (b["nboxes"], b["njoints"])))
    before = {o["slot"]: o for o in a["objects"]}
    moving = [o for o in b["objects"] if o["dynamic"] and o["slot"] in before]
    moved = [o for o in moving if math.hypot(o["x"] - before[o["slot"]]["x"], o["y"] - before[o["slot"]]["y"]) > 5]
    check(moving and moved, "%s: nothing moved in two seconds of play (%d moving objects)" % (n, len(moving)))
finish()
PY
exit $status
