#!/usr/bin/env bash
# Keyboard shortcuts, headless: each key sequence leaves exactly the state (dump, scene files)
# and the whole picture that its buttons leave (the pickers also while open); keys pressed during
# a stylus gesture do nothing; in the picker only Escape and Ctrl+Q act; Ctrl+Q ends the run as
# the quit button does; F12 writes the presented picture into the pictures folder and prints its
# path.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
python3 - "$TILTSANDBOX" "$SCRATCH" "$(dirname "$0")" <<'PY'
import json, os, re, shutil, subprocess, sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import check, finish, read_png
app, S = sys.argv[1], sys.argv[2]

def tap(x, y):
    return "down %d %d\nframes 1\nup\nframes 1\n" % (x, y)

def slide(tab, x, y, button_y=284):
    return "down %d %d\nframes 1\nmove %d %d\nframes 1\nup\nframes 3\n" % (tab[0], tab[1], x, button_y)

PLAY, UNDO, REDO, QUIT = (179, 284), (203, 284), (227, 284), (227, 13)
MOVE_TAB, PLOT_TAB, SAVE_TAB = (36, 308), (12, 308), (60, 308)
NEW_FILE, CELL0 = (28, 62), (28, 62)

# A paused world with two boxes (two undo entries), so that frame counts do not move anything.
SETUP = ("frames 2\nkey enter\nframes 1\n"
         "down 60 100\nframes 1\nmove 100 140\nframes 1\nup\nframes 2\n"
         "down 150 60\nframes 1\nmove 170 90\nframes 1\nup\nframes 2\n")

runs = 0
def run(name, body, env=None, args=()):
    global runs
    runs += 1
    d = os.path.join(S, name)
    os.makedirs(d, exist_ok=True)
    # Every run saves into the same folder, moved to d/scenes afterwards: a save's notice names
    # the folder (as ~/scenes), and the pictures of two runs must not differ by it.
    work = os.path.join(S, "scenes")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(d + "/s.txt", "w") as f:
        body = body.replace("DUMP", "dump " + d + "/end.json")
        for k in range(body.count("PIC")):
            body = body.replace("PIC", "shot %s/pic-%d.png" % (d, k), 1)
        f.write(body)
    e = dict(os.environ, XDG_PICTURES_DIR=d + "/pictures", HOME=S)  # notices name folders from ~
    e.update(env or {})
    p = subprocess.run([app, "--headless", "--script", d + "/s.txt", "--dir", work, *args],
                       env=e, capture_output=True, text=True)
    shutil.move(work, d + "/scenes")
    return d, p

def state(d):
    j = json.load(open(d + "/end.json"))
    del j["frame"], j["stylus"]
    return j

def files(d):
    sd = d + "/scenes"
    return {n: open(sd + "/" + n, "rb").read() for n in sorted(os.listdir(sd))}

# (name, keys, buttons): both start from SETUP (its last press was in the world, so the frames
# after it refresh only the world's rows) and end with the same number of frames. PIC takes a
# shot; both runs' shots are compared whole. Before the last one both runs tap the same empty
# spot of the world (the same tool gesture in both), so that the button's run too ends with a
# frame that redraws only the world's rows: whatever a key left stale in the bar stays in view.
WORLD_TAP = "down 120 230\nframes 1\nup\nframes 2\n"
pairs = [
    ("space = play", "key space\nframes 2\n", tap(*PLAY)),
    ("ctrl+z = undo", "key ctrl+z\nframes 2\n", tap(*UNDO)),
    ("ctrl+y = redo", "key ctrl+z\nframes 2\nkey ctrl+y\nframes 2\n", tap(*UNDO) + tap(*REDO)),
    ("ctrl+shift+z = redo", "key ctrl+z\nframes 2\nkey ctrl+shift+z\nframes 2\n", tap(*UNDO) + tap(*REDO)),
    ("2 = plot tab, circle", "key 6\nframes 4\nkey 2\nframes 4\n",
     tap(*MOVE_TAB) + tap(36, 284) + tap(*PLOT_TAB) + tap(36, 284)),
    ("4 = plot tab, joint", "key 4\nframes 4\n", tap(*PLOT_TAB) + tap(84, 284)),
    ("3 = clone", "key 3\nframes 4\n", tap(*PLOT_TAB) + tap(60, 284)),
    ("1 = box", "key 2\nframes 4\nkey 1\nframes 4\n", tap(*PLOT_TAB) + tap(36, 284) + tap(*PLOT_TAB) + tap(12, 284)),
    ("5 = move", "key 5\nframes 4\n", tap(*MOVE_TAB) + tap(12, 284)),
    ("7 = delete", "key 7\nframes 4\n", tap(*MOVE_TAB) + tap(60, 284)),
    ("enter = play", "key enter\nframes 2\n", tap(*PLAY)),
    # The pickers opened by keys, pictured while open: the same whole screen as from their buttons.
    ("ctrl+s = save picker", "key ctrl+s\nframes 5\nPIC\nkey escape\nframes 2\n", slide(SAVE_TAB, 36, 284) + "PIC\n" + tap(*QUIT)),
    ("ctrl+o = load picker", slide(SAVE_TAB, 36, 284) + tap(*NEW_FILE) + WORLD_TAP + "key ctrl+o\nframes 5\nPIC\nkey escape\nframes 2\n",
     slide(SAVE_TAB, 36, 284) + tap(*NEW_FILE) + WORLD_TAP + slide(SAVE_TAB, 60, 284) + "PIC\n" + tap(*QUIT)),
    ("ctrl+s = save, new file", "key ctrl+s\nframes 5\n" + tap(*NEW_FILE), slide(SAVE_TAB, 36, 284) + tap(*NEW_FILE)),
    ("escape = cancel", "key ctrl+s\nframes 5\nkey escape\nframes 2\n", slide(SAVE_TAB, 36, 284) + tap(*QUIT)),
    ("ctrl+o = load", slide(SAVE_TAB, 36, 284) + tap(*NEW_FILE) + "down 60 200\nframes 1\nmove 80 220\nframes 1\nup\nframes 2\n"
     "key ctrl+o\nframes 5\n" + tap(*CELL0),
     slide(SAVE_TAB, 36, 284) + tap(*NEW_FILE) + "down 60 200\nframes 1\nmove 80 220\nframes 1\nup\nframes 2\n"
     + slide(SAVE_TAB, 60, 284) + tap(*CELL0)),
    # Keys during a gesture (pressed, held, released) do nothing: the box is drawn as without them.
    ("gesture", "down 30 160\nkey space\nframes 1\nkey 7\nkey ctrl+z\nmove 60 190\nkey ctrl+s\nframes 1\nup\nkey 3\nframes 2\n",
     "down 30 160\nframes 1\nmove 60 190\nframes 1\nup\nframes 2\n"),
    # In the picker only Escape acts: play, tools, undo, load, screenshot keys are ignored, and
    # Enter too, alone in a frame of its own and among the others (the picker reads the stylus only).
    ("picker", "key ctrl+s\nframes 3\nkey enter\nframes 2\nkey space\nkey 5\nkey ctrl+z\nkey ctrl+o\nkey f12\nkey f11\nkey enter\nframes 2\nkey escape\nframes 2\n",
     "key ctrl+s\nframes 3\nframes 2\nframes 2\nkey escape\nframes 2\n"),
]
for name, keys, buttons in pairs:
    dk, pk = run("k-" + re.sub(r"\W+", "_", name), SETUP + keys + WORLD_TAP + "PIC\nDUMP\ncheck\n")
    db, pb = run("b-" + re.sub(r"\W+", "_", name), SETUP + buttons + WORLD_TAP + "PIC\nDUMP\ncheck\n")
    if not check(pk.returncode == 0 and pb.returncode == 0, "%s: exit %d / %d %s %s" % (name, pk.returncode, pb.returncode, pk.stderr, pb.stderr)):
        continue
    sk, sb = state(dk), state(db)
    diff = sorted(k for k in sk if sk[k] != sb.get(k))
    check(not diff, "%s: keys and buttons differ in %s: %s vs %s" % (name, diff, [sk[k] for k in diff], [sb[k] for k in diff]))
    check(files(dk) == files(db), "%s: scene files differ: %s vs %s" % (name, list(files(dk)), list(files(db))))
    # The whole pictures, menu bar included: a key redraws all that its button redraws.
    pics = sorted(n for n in os.listdir(dk) if n.startswith("pic-"))
    check(pics and pics == sorted(n for n in os.listdir(db) if n.startswith("pic-")), "%s: shots %s" % (name, pics))
    for n in pics:
        pk_, pb_ = read_png(dk + "/" + n), read_png(db + "/" + n)
        rows = [y for y, (rk, rb) in enumerate(zip(pk_, pb_)) if rk != rb]
        ndiff = sum(a != b for rk, rb in zip(pk_, pb_) for a, b in zip(rk, rb))
        check(not rows, "%s: %s differ in %d pixels, rows %s-%s" % (name, n, ndiff, rows[:1], rows[-1:]))
    check(not os.path.exists(dk + "/pictures"), "%s: a screenshot was written" % name)
    if name == "ctrl+s = save, new file":
        check(list(files(dk)) == ["Scene000.wld"], "ctrl+s wrote %s" % list(files(dk)))
    if name == "escape = cancel":
        check(sk["picker_open"] is False and files(dk) == {}, "escape left the picker open or wrote a file")

# The state each key changes, to be sure the pairs compared something.
d, p = run("effects", SETUP + "key space\nframes 1\nkey 7\nframes 1\nkey ctrl+z\nframes 1\nDUMP\n")
s = state(d)
# Undo on top of the history keeps the live world (entry 3) and restores the end of the last gesture.
check((s["running"], s["tool"], s["menu_shown"], s["undo"], s["nboxes"]) == (1, 3, 0, {"cursor": 2, "top": 3}, 7),
      "space, 7, ctrl+z: %s" % [s["running"], s["tool"], s["menu_shown"], s["undo"], s["nboxes"]])

# Ctrl+Q ends the run at once, outside and inside the picker, with exit code 0.
for name, body in [("quit", "frames 2\nkey ctrl+q\nframes 5\nDUMP\n"),
                   ("quit-picker", "frames 2\nkey ctrl+s\nframes 3\nkey ctrl+q\nframes 5\nDUMP\n")]:
    d, p = run(name, body)
    check(p.returncode == 0, "%s: exit %d %s" % (name, p.returncode, p.stderr))
    check(not os.path.exists(d + "/end.json"), "%s: the script went on after Ctrl+Q" % name)
    check(not os.listdir(d + "/scenes"), "%s: a scene was written" % name)

# F12: the presented picture, one device pixel per pixel, under a name with the moment; a second
# one in the same second gets its own name; the path goes to stdout. Also in the turned layout.
for screen, size in [("240x320", (240, 320)), ("320x240", (320, 240))]:
    d, p = run("f12-" + screen, SETUP + "frames 1\nwinshot W\nkey f12\nkey f12\nframes 1\n".replace("W", S + "/w-%s.png" % screen),
               args=("--screen", screen))
    paths = [w for w in p.stdout.split() if "/pictures/" in w]  # the winshot is named too
    check(p.returncode == 0 and len(paths) == 2, "f12 %s: exit %d, stdout %r %s" % (screen, p.returncode, p.stdout, p.stderr))
    if len(paths) == 2:
        check(re.fullmatch(re.escape(d) + r"/pictures/TiltSandbox-\d{8}-\d{6}\.png", paths[0]) is not None, "f12 name %s" % paths[0])
        check(paths[1] != paths[0] and os.path.exists(paths[1]), "second f12 %s" % paths[1])
        shot, win = read_png(paths[0]), read_png(S + "/w-%s.png" % screen)
        check((len(shot[0]), len(shot)) == size and shot == win, "f12 %s: not the presented picture" % screen)
# The pictures folder from user-dirs.dirs when XDG_PICTURES_DIR is not set.
home = S + "/home"
os.makedirs(home + "/.config", exist_ok=True)
open(home + "/.config/user-dirs.dirs", "w").write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
env = {k: v for k, v in os.environ.items() if k not in ("XDG_PICTURES_DIR", "XDG_CONFIG_HOME")}
env["HOME"] = home
p = subprocess.run([app, "--headless", "--script", "/dev/stdin", "--dir", S + "/ud"], input="frames 2\nkey f12\nframes 1\n",
                   env=env, capture_output=True, text=True)
check(p.returncode == 0 and p.stdout.startswith(home + "/Bilder/TiltSandbox-"), "user-dirs: %r %s" % (p.stdout, p.stderr))
print("shortcuts: %d runs" % runs)
finish()
PY
echo "shortcuts: ok"
