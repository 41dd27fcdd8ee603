#!/usr/bin/env bash
# The scene folder: without --dir scenes go to $XDG_DATA_HOME/tiltsandbox (or
# ~/.local/share/tiltsandbox), created on first use (a headless run makes it only when it saves);
# --dir overrides it; --help says so.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"
fail() { echo "FAIL: $*"; exit 1; }

# "Save State", then "New File" in the picker.
cat >"$S/save.txt" <<SCRIPT
frames 2
down $B_SAVE_TAB
frames 1
move $B_SAVE
frames 1
up
frames 3
down $B_CELL0
frames 1
up
frames 3
SCRIPT

env -u XDG_DATA_HOME HOME="$S/home" "$TILTSANDBOX" --headless --script "$S/save.txt"
[ -s "$S/home/.local/share/tiltsandbox/Scene000.wld" ] || fail "no scene in ~/.local/share/tiltsandbox"
[ "$(stat -c %a "$S/home/.local/share/tiltsandbox")" = 700 ] || fail "the new data folder is not private"

XDG_DATA_HOME="$S/data" HOME="$S/home2" "$TILTSANDBOX" --headless --script "$S/save.txt"
[ -s "$S/data/tiltsandbox/Scene000.wld" ] || fail "no scene in \$XDG_DATA_HOME/tiltsandbox"
[ ! -e "$S/home2" ] || fail "the home folder was used although XDG_DATA_HOME was set"

# A relative XDG_DATA_HOME is ignored, as the XDG base directories ask.
(cd "$S" && XDG_DATA_HOME=rel HOME="$S/home3" "$TILTSANDBOX" --headless --script "$S/save.txt")
[ -s "$S/home3/.local/share/tiltsandbox/Scene000.wld" ] || fail "a relative XDG_DATA_HOME was not ignored"
[ ! -e "$S/rel" ] || fail "a relative XDG_DATA_HOME was used"

XDG_DATA_HOME="$S/data" "$TILTSANDBOX" --headless --script "$S/save.txt" --dir "$S/given/sub"
[ -s "$S/given/sub/Scene000.wld" ] || fail "--dir was not used"
[ ! -e "$S/data/tiltsandbox/Scene001.wld" ] || fail "--dir did not override the default"

# A headless run that writes no scene makes no folder, with the load picker opened or not; the
# first save makes it (above).
printf 'frames 3\nkey ctrl+o\nframes 3\nkey escape\nframes 2\nshot %s/nothing.png\n' "$S" >"$S/nothing.txt"
env -u XDG_DATA_HOME HOME="$S/home4" "$TILTSANDBOX" --headless --script "$S/nothing.txt"
"$TILTSANDBOX" --headless --script "$S/nothing.txt" --dir "$S/given2/sub"
[ -s "$S/nothing.png" ] && [ ! -e "$S/home4" ] && [ ! -e "$S/given2" ] || fail "a run that saved nothing made a folder"

# A scene folder that cannot be made: one line naming it, exit 2.
touch "$S/file"
rc=0
XDG_DATA_HOME="$S/file" "$TILTSANDBOX" --headless --script "$S/save.txt" 2>"$S/err.txt" || rc=$?
[ "$rc" = 2 ] || fail "an unusable scene folder gave exit code $rc"
[ "$(wc -l <"$S/err.txt")" = 1 ] && grep -q "$S/file/tiltsandbox" "$S/err.txt" || fail "message: $(cat "$S/err.txt")"

"$TILTSANDBOX" --help >"$S/help.txt"
for want in 'XDG_DATA_HOME/tiltsandbox' '.local/share/tiltsandbox' 'resume.scene' '--fresh' '--resume' 'Ctrl+Z' 'Ctrl+Shift+Z' 'Ctrl+S' 'Ctrl+O' \
  'Escape' 'F11' 'F12' 'Ctrl+Q' 'TiltSandbox-YYYYMMDD-HHMMSS.png'; do
  grep -qF -- "$want" "$S/help.txt" || fail "--help does not mention $want"
done
echo "scene folder: ok"
