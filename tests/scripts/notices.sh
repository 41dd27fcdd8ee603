#!/usr/bin/env bash
# Notices of what worked, headless: a save names its file in the box beside the save button for
# two seconds and on stderr, also when it replaces a file; F12's screenshot is told the same way.
# No saved picture shows a notice: a thumbnail made while one is up, and F12 pressed while one is
# up (the picture comes from the next frame, without it).
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
python3 - "$TILTSANDBOX" "$SCRATCH" "$(dirname "$0")" <<'PY'
import os, subprocess, sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import BUTTONS as B, check, finish, read_png
app, S = sys.argv[1], sys.argv[2]
scenes, pictures = S + "/scenes", S + "/pictures"
os.makedirs(scenes)

SAVE = "key ctrl+s\nframes 3\ndown %s\nframes 1\nup\nframes 3\n" % B["CELL0"]  # the "New File" cell
OVERWRITE = "key ctrl+s\nframes 3\ndown %s\nframes 1\nup\nframes 3\n" % B["CELL1"]  # cell 1: the first file
body = ("frames 2\nkey enter\nframes 1\ndown 60 100\nframes 1\nmove 100 140\nframes 1\nup\nframes 3\n"
        "shot S/before.png\n" + SAVE + "shot S/notice.png\n"
        + SAVE  # while the first one's notice is up
        + "key f12\nframes 3\nframes 70\nshot S/after.png\nwinshot S/window.png\n" + OVERWRITE + "frames 70\n")
open(S + "/s.txt", "w").write(body.replace("S/", S + "/"))
env = dict(os.environ, XDG_PICTURES_DIR=pictures, HOME=S)  # the notices show ~/scenes, ~/pictures
p = subprocess.run([app, "--headless", "--script", S + "/s.txt", "--dir", scenes], env=env, capture_output=True, text=True)
check(p.returncode == 0, "exit %d %s" % (p.returncode, p.stderr))
lines = p.stderr.splitlines()
want = ["tiltsandbox: saved %s/Scene000.wld" % scenes, "tiltsandbox: saved %s/Scene001.wld" % scenes]
check(lines[:2] == want, "stderr of the saves: %r" % lines)
check(len(lines) == 4 and lines[2].startswith("tiltsandbox: screenshot saved: %s/TiltSandbox-" % pictures)
      and lines[3] == "tiltsandbox: saved %s/Scene000.wld (over the old one)" % scenes, "stderr: %r" % lines)

before, notice, after = (read_png(S + "/%s.png" % n) for n in ("before", "notice", "after"))
rows = sorted({y for y in range(320) for x in range(240) if notice[y][x] != before[y][x]})
check(rows and rows[0] >= 229 and rows[-1] <= 269, "the notice is not the box above the bar: rows %s" % (rows[:1] + rows[-1:]))
check(notice[262][150] == (33, 32, 33), "no notice box beside the save button: %s" % (notice[262][150],))
check(after == before, "the picture after two seconds is not the one before the save")

# Both thumbnails show the same paused world; the second was made while the notice was up.
def thumb(name):
    return open(scenes + "/" + name, "rb").read()[2:2 + 3600]
if check(sorted(os.listdir(scenes)) == ["Scene000.wld", "Scene001.wld"], "files: %s" % os.listdir(scenes)):
    check(thumb("Scene001.wld") == thumb("Scene000.wld"), "the thumbnail made during the notice differs")

# F12 was pressed while the second save's notice was up: its picture is the world without it.
shots = sorted(os.listdir(pictures)) if os.path.isdir(pictures) else []
named = [S + "/%s.png" % n for n in ("before", "notice", "after", "window")]
check(len(shots) == 1 and p.stdout.split() == named[:2] + [pictures + "/" + shots[0]] + named[2:],
      "screenshot and shots on stdout: %s %r" % (shots, p.stdout))
if shots:
    shot = read_png(pictures + "/" + shots[0])
    check(shot == read_png(S + "/window.png"), "the screenshot shows something else than the world without the notice")
finish()
PY
echo "notices: ok"
