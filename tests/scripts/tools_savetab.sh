#!/usr/bin/env bash
# The save tab's press-and-slide buttons open the file picker: lifting on "Save State" opens the
# save screen; lifting on "Load State" takes an undo snapshot first and opens the load screen.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

for button in save:B_SAVE load:B_LOAD; do
  name=${button%%:*}; b=${button##*:}; at=${!b}
  cat > "$S/$name.txt" <<SCRIPT
frames 3
dump $S/${name}_before.json
down $B_SAVE_TAB
frames 1
move $at
frames 1
up
frames 3
dump $S/${name}_open.json
SCRIPT
  "$TILTSANDBOX" --headless --script "$S/$name.txt" --dir "$S"
done

python3 - "$S" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]
for name in ("save", "load"):
    before, opened = dump(S + "/%s_before.json" % name), dump(S + "/%s_open.json" % name)
    check(opened["picker_open"] is True, "%s: the picker is open" % name)
    check(opened["tool"] == 10, "%s: the tool stays" % name)
snap = lambda n: dump(S + "/%s.json" % n)["undo"]
check(snap("load_open") != snap("load_before"), "load: an undo snapshot before the picker: %s -> %s"
      % (snap("load_before"), snap("load_open")))
check(snap("save_open") == snap("save_before"), "save: no undo snapshot")
finish()
PY
