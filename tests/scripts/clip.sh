#!/usr/bin/env bash
# Clips through the program: F9 left running stops by itself at 20 s and saves into the pictures
# folder; the turned layout records the turned picture (its first frame is the window's picture).
# ImageMagick reads the clips.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
for tool in identify convert compare; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
. "$(dirname "${BASH_SOURCE[0]}")/clip_lib.bash"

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

echo "clip: ok"
