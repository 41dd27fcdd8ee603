# Shared by clip.sh and clip_full_disk.sh: sourced, not run (not named *.sh: every
# tests/scripts/*.sh is a test of its own). Sets S to a fresh $SCRATCH; run takes the pictures
# folder and then the program's own arguments; $boxes is a script stretch drawing two boxes.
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
