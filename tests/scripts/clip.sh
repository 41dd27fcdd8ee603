#!/usr/bin/env bash
# Clips through the program: F9 left running stops by itself at 20 s and saves into the pictures
# folder; the turned layout records the turned picture (its first frame is the window's picture);
# on a full disk neither F9 nor the script's clip stop leaves a file, and both say why (stderr, and
# the notice box for F9). The full disk is a 64 KiB tmpfs in a private mount namespace, so it
# needs the superuser; ImageMagick reads the clips.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
for tool in identify convert compare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
if [ "$(id -u)" -eq 0 ] && [ -z "${CLIP_NS:-}" ] && unshare -m true 2>/dev/null; then
    exec unshare -m env CLIP_NS=1 bash "$0" "$@"
fi
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH/pictures"
S=$SCRATCH
fail() { echo "FAIL: $*"; exit 1; }
run() { XDG_PICTURES_DIR="$1" "$TILTSANDBOX" --headless --dir "$S/scenes" "${@:2}"; }
boxes='frames 2
down 40 40
frames 1
move 100 90
frames 1
up
frames 1
down 120 60
frames 1
move 200 120
frames 1
up
frames 1
'

# ---- F9 and nothing else: 20 s (606 frames of 33 ms), then saved by itself ---------------------
printf '%skey f9\nframes 700\nshot %s/after.png\n' "$boxes" "$S" > "$S/long.txt"
run "$S/pictures" --script "$S/long.txt" 2> "$S/long.err"
grep -q "the clip reached 20 seconds: recording stopped" "$S/long.err" || fail "no word of the 20 s stop: $(cat "$S/long.err")"
gif=$(ls "$S/pictures"/TiltSandbox-*.gif)
grep -q "clip saved: $gif (606 frames, 20.0 s)" "$S/long.err" || fail "the path is not on stderr: $(cat "$S/long.err")"
frames=$(identify "$gif" | wc -l)
[ "$frames" = 606 ] || fail "the 20 s clip has $frames frames"
hundredths=$(identify -format '%T\n' "$gif" | paste -sd+ | bc)
[ "$hundredths" = 2000 ] || fail "the 20 s clip lasts $hundredths hundredths"
echo "20 s: $frames frames, $(stat -c %s "$gif") bytes"

# ---- the turned layout: 320 x 240, its first frame the window's picture ------------------------
printf '%sclip start\nframes 1\nwinshot %s/turned-0.png\nframes 20\nclip stop %s/turned.gif\n' "$boxes" "$S" "$S" > "$S/turned.txt"
run "$S/pictures" --screen 320x240 --script "$S/turned.txt" 2> /dev/null
[ "$(identify -format '%W x %H\n' "$S/turned.gif[0]")" = "320 x 240" ] || fail "the turned clip: $(identify "$S/turned.gif[0]")"
convert "$S/turned.gif[0]" "PNG24:$S/turned-clip-0.png"
diff=$(compare -metric AE "$S/turned-clip-0.png" "$S/turned-0.png" null: 2>&1 || true)
[ "$diff" = 0 ] || fail "the turned clip's first frame differs from the window in $diff pixels"

# ---- a full disk ---------------------------------------------------------------------------------
if [ -n "${CLIP_NS:-}" ]; then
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
else
    echo "SKIP: the full disk needs the superuser (a tmpfs in a private mount namespace)"
fi
echo "clip: ok"
