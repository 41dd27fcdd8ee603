#!/usr/bin/env bash
# The world kept across runs (resume.scene in the scene folder), headless: a run with --resume
# keeps the world with its gravity setting and play state and the next one starts from it exactly;
# --fresh starts with the set-up world; without --resume nothing is read or written; a kept file
# that fails the checks is renamed aside with one line on stderr and the run starts fresh.
set -euo pipefail
. "$(dirname "$0")/preamble.bash"
python3 - "$TILTSANDBOX" "$SCRATCH" "$(dirname "$0")" <<'PY'
import json, os, shutil, struct, subprocess, sys
sys.path.insert(0, sys.argv[3])
from e2e_lib import BUTTONS as B, check, finish
app, S = sys.argv[1], sys.argv[2]
scenes = S + "/scenes"
os.makedirs(scenes)
RESUME = scenes + "/resume.scene"

def run(body, *args):
    open(S + "/s.txt", "w").write(body)
    return subprocess.run([app, "--headless", "--script", S + "/s.txt", "--dir", scenes, *args],
                          capture_output=True, text=True)

def dump(name):
    return json.load(open(S + "/" + name + ".json"))

def world(d):
    # What a restore must bring back exactly. Slots are the tables' own bookkeeping (a rebuild
    # hands them out afresh, as the load screen's does): joints name their objects by list
    # position here. A restored body starts awake.
    pos = {o["slot"]: o["pos"] for o in d["objects"]}
    objs = [{k: v for k, v in o.items() if k not in ("awake", "slot")} for o in d["objects"]]
    joints = [dict(j, slot=None, obj1=pos[j["obj1"]], obj2=pos[j["obj2"]]) for j in d["joints"]]
    return objs, joints, d["DivFactor"], d["gravity"], d["running"]

# A box with a bar to a circle, the knob at the top of its track (-280), paused while moving.
BUILD = ("""frames 2
down 60 100
frames 1
move 100 140
frames 1
up
frames 2
down {TOOL2}
frames 1
up
frames 1
down 160 120
frames 1
move 172 120
frames 1
up
frames 2
down {TOOL4}
frames 1
up
frames 1
down 80 120
frames 1
move 120 115
frames 1
move 165 120
frames 1
up
frames 2
down {KNOB}
frames 1
move 154 270
frames 1
up
frames 4
key space
frames 1
dump {S}/kept.json
""").format(S=S, **B)

# Without --resume a headless run neither writes nor reads the file.
p = run(BUILD)
check(p.returncode == 0 and not os.path.exists(RESUME), "a plain headless run wrote %s (%s)" % (RESUME, p.stderr))

p = run(BUILD, "--resume")
check(p.returncode == 0 and p.stderr == "", "--resume run: %d %s" % (p.returncode, p.stderr))
kept = dump("kept")
check(kept["DivFactor"] == -280 and kept["running"] == 0 and kept["njoints"] == 1 and kept["nboxes"] == 7,
      "the world to keep: %s %s %s %s" % (kept["DivFactor"], kept["running"], kept["njoints"], kept["nboxes"]))
data = open(RESUME, "rb").read()
n = struct.unpack_from("<H", data, 3604)[0]
m = struct.unpack_from("<H", data, 3606 + 36 * n)[0]
check(len(data) == 3608 + 36 * n + 24 * m and (n, m) == (7, 1), "resume.scene is a scene file: %d bytes, %d, %d" % (len(data), n, m))
rec0 = data[3606:3642]
check(rec0[0] == ord("R") and rec0[1] == 1 and struct.unpack_from("<2f", rec0, 4) == (-280.0, 0.0)
      and rec0[2:4] == b"\0\0" and rec0[12:] == bytes(24), "record 0: %s" % rec0.hex())

# The next run starts where that one ended; undo starts there too.
p = run("frames 1\ndump %s/back.json\n" % S, "--resume")
back = dump("back")
check(p.returncode == 0 and world(back) == world(kept), "restored world differs:\n%s\n%s" % (world(back), world(kept)))
check(back["undo"] == {"cursor": 0, "top": 0}, "undo after a restore: %s" % back["undo"])
p = run("frames 1\ntap\n".replace("tap\n", "down %s\nframes 1\nup\nframes 1\n" % B["UNDO"]) + "dump %s/undone.json\n" % S, "--resume")
check(world(dump("undone"))[:2] == world(kept)[:2], "undo at start left the kept world")

# A line that cannot do its work (a picture into a folder that cannot be, below a file; a clip
# stopped that never started) ends the run with its exit code and its line on stderr, as a quit
# does: the world drawn so far is kept all the same.
for k, line in enumerate(["shot %s/s.txt/x.png" % S, "clip stop %s/none.gif" % S]):
    os.remove(RESUME)
    p = run(BUILD + line + "\nframes 1\ndump %s/never.json\n" % S, "--resume")
    check(p.returncode == 1 and "script line 39: " in p.stderr and not os.path.exists(S + "/never.json"),
          "failing line %r: exit %d, %r" % (line, p.returncode, p.stderr))
    p = run("frames 1\ndump %s/after_fail.json\n" % S, "--resume")
    check(os.path.exists(RESUME) and world(dump("after_fail")) == world(kept),
          "the world drawn before the failing line %r was not kept" % line)

# A plain run still does not read it.
p = run("frames 1\ndump %s/plain.json\n" % S)
check(dump("plain")["nboxes"] == 5 and dump("plain")["DivFactor"] == 60, "a plain headless run read the kept world")

# --fresh: the set-up world; what it leaves is kept instead.
p = run("frames 1\ndump %s/fresh.json\n" % S, "--resume", "--fresh")
f = dump("fresh")
check((f["nboxes"], f["njoints"], f["DivFactor"], f["running"]) == (5, 0, 60, 1), "--fresh: %s" % [f["nboxes"], f["DivFactor"]])
p = run("frames 1\ndump %s/after_fresh.json\n" % S, "--resume")
check(dump("after_fresh")["nboxes"] == 5, "the fresh world was not kept")

# The picker lists only *.wld: with only the kept file in the folder, the load picker is empty.
p = run("frames 1\ndown {SAVE_TAB}\nframes 1\nmove {LOAD}\nframes 1\nup\nframes 3\ndown {CELL0}\nframes 1\nup\nframes 3\n"
        "dump {S}/picker.json\n".format(S=S, **B), "--resume")
check(dump("picker")["nboxes"] == 5 and not dump("picker")["picker_open"], "the picker listed resume.scene")

# Files that fail the checks: set aside under a free name, one line on stderr, a fresh start.
p = run(BUILD, "--resume")
good = open(RESUME, "rb").read()
def patched(off, fmt, value):
    b = bytearray(good)
    struct.pack_into(fmt, b, off, value)
    return bytes(b)
R0 = 3606
bad = [
    ("one byte short", good[:-1]),
    ("one byte more", good + b"\0"),
    ("empty", b""),
    ("a plain scene (record 0 zero)", good[:R0] + bytes(36) + good[R0 + 36:]),
    ("record 0 layout 2", patched(R0 + 1, "<B", 2)),
    ("gravity 300", patched(R0 + 4, "<f", 300.0)),
    ("gravity 60.5", patched(R0 + 4, "<f", 60.5)),
    ("gravity NaN", patched(R0 + 4, "<f", float("nan"))),
    ("play state 2", patched(R0 + 8, "<f", 2.0)),
    ("record 0 with a speed", patched(R0 + 24, "<f", 1.0)),
    ("an object at NaN", patched(R0 + 36 + 4, "<f", float("nan"))),
    ("a joint on itself", patched(3608 + 36 * 7 + 2, "<h", struct.unpack_from("<h", good, 3608 + 36 * 7 + 4)[0])),
]
for k, (what, content) in enumerate(bad):
    for name in os.listdir(scenes):
        os.remove(scenes + "/" + name)
    open(RESUME, "wb").write(content)
    if k == 0:
        open(RESUME + ".bad", "wb").write(b"older")  # an earlier one is not overwritten
    p = run("frames 1\ndump %s/refused.json\n" % S, "--resume")
    d = dump("refused")
    aside = RESUME + (".bad2" if k == 0 else ".bad")
    check(p.returncode == 0 and (d["nboxes"], d["DivFactor"], d["running"]) == (5, 60, 1),
          "%s: not a fresh start (%d, %s)" % (what, p.returncode, p.stderr))
    lines = p.stderr.splitlines()
    check(len(lines) == 1 and "resume.scene" in lines[0] and aside in lines[0], "%s: message %r" % (what, p.stderr))
    check(os.path.exists(aside) and open(aside, "rb").read() == content, "%s: not set aside as %s" % (what, aside))
    if k == 0:
        check(open(RESUME + ".bad", "rb").read() == b"older", "an earlier refused file was overwritten")
    check(os.path.exists(RESUME) and open(RESUME, "rb").read() != content, "%s: no new resume.scene at the end" % what)

# The world is kept however the run ends: the quit button, the script's quit, Ctrl+Q, and a quit
# request while the picker is open (which cancels it first).
for name, ending in [("quit button", "down %s\nframes 1\nup\nframes 5\n" % B["QUIT"]), ("quit", "quit\n"),
                     ("Ctrl+Q", "key ctrl+q\nframes 5\n"), ("quit with the picker open", "key ctrl+s\nframes 3\nquit\n")]:
    os.remove(RESUME)
    p = run("frames 1\ndown 60 100\nframes 1\nmove 100 140\nframes 1\nup\nframes 2\n" + ending, "--resume")
    p2 = run("frames 1\ndump %s/ended.json\n" % S, "--resume")
    check(p.returncode == 0 and dump("ended")["nboxes"] == 6, "%s: the world was not kept" % name)
finish()
PY
echo "resume: ok"
