#!/usr/bin/env bash
# The menu bar as a user works it: the start layout, a description after holding a tab, the
# gravity knob at the middle and the top of its track, the action key and the play button each
# flipping the play state, "Clear World" leaving the anchor object and a new ground with the
# read-out back at 60, and the quit button ending the run only for a press that starts on it.
set -euo pipefail
. "$(dirname "$0")/buttons.bash"
. "$(dirname "$0")/preamble.bash"

cat > "$S/menu.txt" <<SCRIPT
frames 3
dump $S/start.json
shot $S/start.png
# hold the plot tab icon: the selected tool's description after 15 frames
down $B_PLOT_TAB
frames 20
shot $S/desc.png
up
frames 2
shot $S/nodesc.png
# the knob: picked up, dragged to the track's middle, then above its top
down $B_KNOB
frames 1
move 154 296
frames 1
dump $S/knob_mid.json
shot $S/knob_mid.png
move 154 270
frames 1
dump $S/knob_top.json
shot $S/knob_top.png
up
frames 1
# the action key, twice
key enter
frames 1
dump $S/key1.json
key enter
frames 1
dump $S/key2.json
# the play button, twice
down $B_PLAY
frames 1
up
frames 1
dump $S/play1.json
shot $S/play1.png
down $B_PLAY
frames 1
up
frames 1
dump $S/play2.json
# a box, then Clear World: press the save tab, slide to its first button, lift there
down 100 100
frames 1
move 120 120
frames 1
up
frames 2
down $B_SAVE_TAB
frames 1
move $B_CLEAR
frames 1
shot $S/savetab.png
up
frames 2
dump $S/clear.json
shot $S/clear.png
# a press that starts elsewhere and slides onto the quit button does not quit
down 200 40
frames 1
move $B_QUIT
frames 2
up
frames 2
dump $S/alive.json
down $B_QUIT
frames 1
up
frames 5
dump $S/after_quit.json
SCRIPT

"$TILTSANDBOX" --headless --script "$S/menu.txt" --dir "$S"

python3 - "$S" "$(dirname "$0")" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[2])
from e2e_lib import *
S = sys.argv[1]

d = dump(S + "/start.json")
check((d["menu_shown"], d["tool"], d["running"], d["DivFactor"]) == (1, 10, 1, 60), "start state")
start = read_png(S + "/start.png")
READOUT = (166, 303, 198, 313)   # digit sprites 3 to 6
KNOB = (143, 288, 165, 310)      # the knob's whole travel around x 154
PLAY = (167, 272, 190, 295)
# The menu bar covers rows 272..319 and is drawn over the world (the ground's outline ends above).
check(all(p != (0, 0, 0) for p in start[272][0:240]), "menu bar row 272 fully drawn")
check(all(p != (0, 0, 0) for p in start[319][0:240]), "menu bar row 319 fully drawn")
check(is_red(start[13][227]), "quit button's red cross at its centre: %s" % (start[13][227],))

desc, nodesc = read_png(S + "/desc.png"), read_png(S + "/nodesc.png")
grey = lambda p: all(24 <= c <= 44 for c in p)  # 0x2104
check(grey(desc[255][150]) and grey(desc[235][120]), "description box filled: %s" % (desc[255][150],))
check(is_white(desc[229][80]) and is_white(desc[269][80]) and is_white(desc[250][160]), "description border")
check(not grey(desc[255][163]), "box ends at x 160")
check(any(is_white(desc[y][x]) for y in range(233, 244) for x in range(4, 60)), "title text")
check(any(is_white(desc[y][x]) for y in range(245, 256) for x in range(4, 60)), "description text")
check(nodesc[255][150] == (0, 0, 0) and nodesc[235][120] == (0, 0, 0), "description hidden after the release")

d = dump(S + "/knob_mid.json")
check(d["DivFactor"] == 0 and d["gravity"] == [0, 0], "knob at the middle: %d %s" % (d["DivFactor"], d["gravity"]))
d = dump(S + "/knob_top.json")
check(d["DivFactor"] == -280 and d["gravity"] == [0, -2], "knob above the top: %d %s" % (d["DivFactor"], d["gravity"]))
mid, top = read_png(S + "/knob_mid.png"), read_png(S + "/knob_top.png")
check(region(mid, *READOUT) != region(start, *READOUT), "read-out changed from 60")
check(region(top, *READOUT) != region(mid, *READOUT), "read-out changed from 00")

r = [dump(S + "/%s.json" % n)["running"] for n in ("key1", "key2", "play1", "play2")]
check(r == [0, 1, 0, 1], "running after key, key, play, play: %s" % r)
play1 = read_png(S + "/play1.png")
check(region(play1, *PLAY) != region(start, *PLAY), "play button shows the pause symbol")

tab = read_png(S + "/savetab.png")
check(region(tab, 0, 272, 72, 295) != region(start, 0, 272, 72, 295), "save tab buttons on show")

d = dump(S + "/clear.json")
check(d["nboxes"] == 2, "anchor and ground only: %d" % d["nboxes"])
a, g = d["objects"][0], d["objects"][1]
check((a["slot"], a["x"], a["y"], a["halfw"]) == (0, 241, 320, 1), "the anchor object stays: %s" % a)
check((g["dynamic"], g["x"], g["y"], g["halfw"], g["halfh"]) == (0, 120, 263, 200, 4), "a new ground: %s" % g)
check(d["DivFactor"] == 60 and d["gravity"] == [0, 10], "gravity setting back at 60")
check(d["menu_shown"] == 1 and d["tool"] == 10, "back on the plot tab with the box tool")
clear = read_png(S + "/clear.png")
check(region(clear, *READOUT) == region(start, *READOUT), "read-out shows 60 again")
check(region(clear, *KNOB) == region(start, *KNOB), "knob back at y 299")
check(not is_red(clear[100][5]) and not is_red(clear[5][100]), "walls gone")
check(is_red(clear[259][100]), "ground drawn")

check(os.path.exists(S + "/alive.json"), "a slide onto the quit button does not quit")
check(not os.path.exists(S + "/after_quit.json"), "a press on the quit button ends the run")
finish()
PY
