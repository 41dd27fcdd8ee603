#!/usr/bin/env bash
# Scene files in awkward places, through the real program and its picker: a 255-byte name and a
# symbolic link are overwritten (the link's target, its mode kept), a link to /proc/kmsg does not
# freeze the picker, a --dir of more than 300 characters saves and loads, temporary files of a
# killed save are removed at start, and failures are told on stderr and in the picture: a refused
# load, a save into a folder that is not writable, and the in-place save of a writable file there.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH" && chmod 0777 "$SCRATCH"
S=$SCRATCH

# A file that is only a thumbnail: listed and shown, refused by a load, longer once overwritten.
thumb_only() { python3 -c 'import sys; open(sys.argv[1], "wb").write(b"\1\0" + b"\x1f\0" * 1800)' "$1"; }
save_tab() { printf 'down %s\nframes 1\nmove %s\nframes 1\nup\nframes %s\n' "$B_SAVE_TAB" "$1" "$2"; }
tap() { printf 'down %s\nframes 1\nup\nframes 2\n' "$1"; }
overwrite_first() { { echo "frames 2"; save_tab "$B_SAVE" 3; tap "$B_CELL1"; echo "dump $2"; } > "$1"; }
run() { "$TILTSANDBOX" --headless "$@"; }

# A 255-byte name, and Scene000.wld -> ../target/real.wld (mode 0600).
LONG="$(printf 'n%.0s' $(seq 251)).wld"
mkdir -p "$S/long" "$S/link" "$S/target"
thumb_only "$S/long/$LONG"
thumb_only "$S/target/real.wld"
chmod 0600 "$S/target/real.wld"
ln -s ../target/real.wld "$S/link/Scene000.wld"
overwrite_first "$S/over.txt" "$S/over.json"
run --script "$S/over.txt" --dir "$S/long"
run --script "$S/over.txt" --dir "$S/link"

# /proc/kmsg is a regular file of size 0 whose read waits for the kernel's next message.
KMSG=0
if python3 -c 'import os; os.close(os.open("/proc/kmsg", os.O_RDONLY | os.O_NONBLOCK))' 2>/dev/null; then
    KMSG=1
    mkdir -p "$S/kmsg"
    ln -s /proc/kmsg "$S/kmsg/kmsg.wld"
    { echo "frames 2"; save_tab "$B_LOAD" 3; echo "dump $S/kmsg.json"; tap "$B_QUIT"; } > "$S/kmsg.txt"
    timeout 20 "$TILTSANDBOX" --headless --script "$S/kmsg.txt" --dir "$S/kmsg" || echo "kmsg run ended with $?"
fi

# A deep folder; and a stale temporary file of a writer that has gone.
DEEP="$S/deep"
for k in 1 2 3 4 5; do DEEP="$DEEP/$(printf "d$k%.0s" $(seq 30))"; done
mkdir -p "$DEEP"
sleep 0 & dead=$!; wait $dead
printf x > "$DEEP/.tiltsave-$dead-0"
{ echo "frames 2"; save_tab "$B_SAVE" 3; tap "$B_CELL0"; save_tab "$B_LOAD" 3; tap "$B_CELL0"; echo "dump $S/deep.json"; } > "$S/deep.txt"
run --script "$S/deep.txt" --dir "$DEEP"

# A refused load: a line on stderr, and the box for two seconds.
mkdir -p "$S/bad"
python3 -c 'import sys; open(sys.argv[1], "wb").write(b"\xff" * 5000)' "$S/bad/bad.wld"
{ echo "frames 2"; save_tab "$B_LOAD" 3; tap "$B_CELL0"; echo "shot $S/refused.png"; echo "frames 70"; echo "shot $S/later.png"; } > "$S/bad.txt"
run --script "$S/bad.txt" --dir "$S/bad" 2> "$S/bad.err"

# A folder the user cannot write: a new file fails, a writable file in it is saved in place. The
# superuser writes anywhere, so then the program runs as nobody, from a copy in a folder of the
# temporary directory that nobody can reach whatever the checkout's folder allows.
AS=()
APP="$TILTSANDBOX"
if [ "$(id -u)" -eq 0 ]; then
    AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    NB="$(mktemp -d "${TMPDIR:-/tmp}/tiltro.XXXXXX")"
    trap 'chmod -R u+w "$NB"; rm -rf "$NB"' EXIT
    chmod 0755 "$NB"
    cp "$TILTSANDBOX" "$NB/tiltsandbox"
    APP="$NB/tiltsandbox"
    RO="$NB"
else
    RO="$S"
fi
mkdir -p "$RO/ro_new" "$RO/ro_file" "$RO/out"
chmod 0777 "$RO/out"
thumb_only "$RO/ro_file/Scene000.wld"
chmod 0666 "$RO/ro_file/Scene000.wld"
chmod 0555 "$RO/ro_new" "$RO/ro_file"
{ echo "frames 2"; save_tab "$B_SAVE" 3; tap "$B_CELL0"; echo "shot $RO/out/ro.png"; } > "$RO/ro_new.txt"
overwrite_first "$RO/ro_file.txt" "$RO/out/ro_file.json"
chmod 0644 "$RO"/*.txt
"${AS[@]}" "$APP" --headless --script "$RO/ro_new.txt" --dir "$RO/ro_new" 2> "$S/ro_new.err"
"${AS[@]}" "$APP" --headless --script "$RO/ro_file.txt" --dir "$RO/ro_file" 2> "$S/ro_file.err"

python3 - "$S" "$(dirname "$0")" "$LONG" "$DEEP" "$KMSG" "$RO" <<'PY'
import os, stat, sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S, LONG, DEEP, KMSG, RO = sys.argv[1], sys.argv[3], sys.argv[4], sys.argv[5] == "1", sys.argv[6]
n = dump(S + "/over.json")["nboxes"]
scene = 3608 + 36 * n

size = os.path.getsize(os.path.join(S, "long", LONG))
check(size == scene, "a 255-byte name is overwritten: %d bytes, %d expected" % (size, scene))
check(os.listdir(os.path.join(S, "long")) == [LONG], "no temporary file beside it: %s" % os.listdir(S + "/long"))

link = os.path.join(S, "link", "Scene000.wld")
check(os.path.islink(link), "the symbolic link stays a link")
real = os.path.join(S, "target", "real.wld")
check(os.path.getsize(real) == scene, "its target is written: %d bytes" % os.path.getsize(real))
check(stat.S_IMODE(os.stat(real).st_mode) == 0o600, "its mode stays 0600: %o" % stat.S_IMODE(os.stat(real).st_mode))
check(os.listdir(os.path.join(S, "target")) == ["real.wld"], "no temporary file in the target's folder")

if KMSG:
    check(os.path.exists(S + "/kmsg.json") and dump(S + "/kmsg.json")["picker_open"] is True,
          "a link to /proc/kmsg does not freeze the picker")

check(sorted(os.listdir(DEEP)) == ["Scene000.wld"],
      "a %d-character --dir: New File writes Scene000.wld, the stale temporary file is gone: %s"
      % (len(DEEP), sorted(os.listdir(DEEP))))
d = dump(S + "/deep.json")
check(d["nboxes"] == n and d["picker_open"] is False, "and the picker lists it and loads it: %d objects" % d["nboxes"])

err = open(S + "/bad.err").read()
path = os.path.join(S, "bad", "bad.wld")
check(err.count("\n") == 1 and err.endswith("cannot load %s: Not a scene file\n" % path), "refused load on stderr: %r" % err)

def box_shown(png):
    # The description box above the save tab's buttons: dark grey inside, white text, rows 229 to 269.
    a = read_png(png)
    inside = region(a, 2, 231, 158, 267)
    return a[266][150] == a[232][150] and max(a[266][150]) < 48 and any(is_white(p) for r in inside for p in r)

check(box_shown(S + "/refused.png"), "the box tells of the refused load")
check(not box_shown(S + "/later.png"), "and is gone after two seconds")

err = open(S + "/ro_new.err").read()
want = "cannot save %s: Permission denied\n" % os.path.join(RO, "ro_new", "Scene000.wld")
check(err.endswith(want), "a failed save on stderr: %r" % err)
check(box_shown(RO + "/out/ro.png"), "the box tells of the failed save")
check(os.listdir(RO + "/ro_new") == [], "nothing is written")
err = open(S + "/ro_file.err").read()
target = os.path.join(RO, "ro_file", "Scene000.wld")
check(err.endswith("saved %s in place: its folder is not writable\n" % target), "in-place save on stderr: %r" % err)
n2 = dump(RO + "/out/ro_file.json")["nboxes"]
check(os.path.getsize(target) == 3608 + 36 * n2, "the file is rewritten in place: %d bytes" % os.path.getsize(target))
finish()
PY
