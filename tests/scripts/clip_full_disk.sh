#!/usr/bin/env bash
# A clip on a full disk: neither F9 nor the script's clip stop leaves a file (nor a temporary
# one), and both say why (stderr, and the notice box for F9). The full disk is a 64 KiB tmpfs in a
# private mount namespace, so it needs the superuser.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "SKIP: the full disk needs the superuser (a tmpfs in a private mount namespace)"
    exit 0
fi
if [ -z "${CLIP_NS:-}" ]; then
    exec unshare -m env CLIP_NS=1 bash "$0" "$@"
fi
. "$(dirname "${BASH_SOURCE[0]}")/clip_lib.bash"

disk=$S/disk
mkdir -p "$disk"
mount -t tmpfs -o size=64k,mode=0755 tmpfs "$disk"
trap 'umount "$disk" 2>/dev/null || true' EXIT
mkdir "$disk/pictures"
dd if=/dev/zero of="$disk/fill" bs=1k 2>/dev/null || true
printf '%skey f9\nframes 40\nkey f9\nframes 2\nshot %s/full.png\n' "$boxes" "$S" > "$S/full.txt"
run "$disk/pictures" --script "$S/full.txt" 2> "$S/full.err"
grep -qx "tiltsandbox: the clip was not saved: No space left on device" "$S/full.err" ||
    fail "F9 on a full disk: $(cat "$S/full.err")"
[ -z "$(ls -A "$disk/pictures")" ] || fail "F9 on a full disk left $(ls -A "$disk/pictures")"
printf '%sclip start\nframes 40\nclip stop %s/clip.gif\n' "$boxes" "$disk" > "$S/full2.txt"
code=0
run "$disk/pictures" --script "$S/full2.txt" 2> "$S/full2.err" || code=$?
[ "$code" = 1 ] && grep -q "cannot write the clip $disk/clip.gif: No space left on device" "$S/full2.err" ||
    fail "clip stop on a full disk: exit $code, $(cat "$S/full2.err")"
[ "$(ls -A "$disk")" = "$(printf 'fill\npictures')" ] || fail "clip stop on a full disk left $(ls -A "$disk")"
# The notice box says it too (its title in white over the box, above the menu bar).
python3 - "$S/full.png" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import read_png
img = read_png(sys.argv[1])
white = sum(1 for y in range(225, 270) for x in range(40, 200) if img[y][x] == (255, 255, 255))
assert white > 100, "no notice in the picture after the failed clip (%d white pixels)" % white
PY
echo "clip on a full disk: ok"
