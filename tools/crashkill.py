#!/usr/bin/env python3
"""Crash-kill test of saving: the program keeps drawing, overwriting and creating scenes through the
picker while it is killed with SIGKILL at random moments (seeded). After every kill each Scene*.wld
of the folder must have exactly the length its counts imply, and every one must load through the
picker (a headless run loads each listed file and dumps the world). Temporary files may not pile up.

    tools/crashkill.py PROGRAM [--kills N] [--seed S] [--files F] [--dir DIR] [--mode MODE]

Modes: picker (the above, through temporary files and renames); in-place (the folder is not
writable, the files are: every save rewrites a file in place, keeping its new bytes in a journal in
the state folder until it is done; run as the user nobody when run as the superuser; a rewrite a
kill cut short is finished by the program's next start, so there each file is checked after a
start that does nothing else; with --replay-kills that start, when a journal is there, is first
killed at a random moment of its own, inside the replay or around it, and a further start
finishes); resume (runs with --resume that draw and quit, killed while the
world is kept in resume.scene, which must then be whole and restore); resume-in-place (the same in
a folder that is not writable). Prints the kills made, how many landed inside a save, and the findings; exit code 1
on any finding."""
import argparse
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HEAD = 2 + 3600 + 2 + 2


def expected_length(data):
    """The length a scene file's counts imply, or None when it is too short to hold them."""
    if len(data) < HEAD:
        return None
    n = struct.unpack_from("<H", data, HEAD - 2)[0]
    at = HEAD + 36 * n
    if len(data) < at + 2:
        return None
    m = struct.unpack_from("<H", data, at)[0]
    return at + 2 + 24 * m


def listing_key(name):
    """The picker's order: SceneNNN.wld by number, then other names by their bytes."""
    if len(name) == 12 and name.startswith("Scene") and name[5:8].isdigit() and name.endswith(".wld"):
        return (0, int(name[5:8]), b"")
    return (1, 0, name.encode())


def scenes(folder):
    """Listed *.wld names in the picker's order, and Scene*.wld among them."""
    names = sorted((n for n in os.listdir(folder) if n.endswith(".wld")), key=listing_key)
    return names, [n for n in names if n.startswith("Scene")]


def save_tab(x):
    return "down 60 308\nframes 1\nmove %d 284\nframes 1\nup\nframes 2\n" % x


def tap(x, y, after=2):
    return "down %d %d\nframes 1\nup\nframes %d\n" % (x, y, after)


CELLS = [(8 + 46 * (c % 5) + 20, 40 + 51 * (c // 5) + 22) for c in range(25)]


def writer_script(rng, nfiles, maxfiles, saves):
    """Draws boxes (and now and then a pin) between saves: new files while there are fewer than
    maxfiles, otherwise an overwrite of a listed one."""
    out = ["frames 2\n"]
    for k in range(saves):
        x, y = rng.randrange(30, 200), rng.randrange(30, 150)
        out.append("down %d %d\nframes 1\nmove %d %d\nframes 1\nup\nframes 1\n" % (x, y, x + 8 + rng.randrange(20), y + 8 + rng.randrange(20)))
        if rng.random() < 0.15:  # a pin on the box just drawn, then back to the box tool
            out.append(tap(84, 284, 1) + tap(x + 4, y + 4, 1) + tap(12, 284, 1))
        out.append(save_tab(36))
        if nfiles < maxfiles:
            out.append(tap(*CELLS[0]))
            nfiles += 1
        else:
            out.append(tap(*CELLS[1 + rng.randrange(nfiles)]))
    out.append("quit\n")
    return "".join(out)


def resume_script(rng):
    """Draws a few boxes and quits: the quit keeps the world in resume.scene."""
    out = ["frames 2\n"]
    for _ in range(rng.randrange(1, 6)):
        x, y = rng.randrange(30, 200), rng.randrange(30, 150)
        out.append("down %d %d\nframes 1\nmove %d %d\nframes 1\nup\nframes 1\n" % (x, y, x + 8 + rng.randrange(20), y + 8 + rng.randrange(20)))
    out.append("quit\n")
    return "".join(out)


def verify_resume(program, folder, work, user):
    """Restores resume.scene in a run of its own; returns a list of findings."""
    path = os.path.join(work, "verify.txt")
    with open(path, "w") as f:
        f.write("frames 2\ndump %s/resumed.json\nquit\n" % work)
    data = open(os.path.join(folder, "resume.scene"), "rb").read()
    r = subprocess.run(user + [program, "--headless", "--resume", "--script", path, "--dir", folder],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 0 or "refused" in err or "cannot" in err:
        return ["resume.scene not restored (exit %d): %s" % (r.returncode, err.strip()[:300])]
    n = struct.unpack_from("<H", data, HEAD - 2)[0]
    d = json.load(open("%s/resumed.json" % work))
    return [] if d["nboxes"] == n else ["resume.scene: %d objects in the file, %d restored" % (n, d["nboxes"])]


def verify(program, folder, work, names, user):
    """Loads every listed file through the picker; returns a list of findings."""
    lines = ["frames 2\n"]
    for i in range(len(names)):
        lines.append(save_tab(60) + tap(*CELLS[i]) + "dump %s/v%d.json\n" % (work, i))
    lines.append("quit\n")
    path = os.path.join(work, "verify.txt")
    with open(path, "w") as f:
        f.write("".join(lines))
    r = subprocess.run(user + [program, "--headless", "--script", path, "--dir", folder],
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=120)
    found = []
    err = r.stderr.decode(errors="replace")
    if r.returncode != 0 or "cannot load" in err:
        found.append("picker load failed (exit %d): %s" % (r.returncode, err.strip()[:300]))
    for i, name in enumerate(names):
        data = open(os.path.join(folder, name), "rb").read()
        n = struct.unpack_from("<H", data, HEAD - 2)[0]
        d = json.load(open("%s/v%d.json" % (work, i)))
        if d["nboxes"] != n:
            found.append("%s: %d objects in the file, %d after loading it" % (name, n, d["nboxes"]))
    return found


def kill_at_random(cmd, rng, latest):
    """Starts cmd and sends it SIGKILL at a random moment up to latest seconds on, unless it has
    ended by then. Returns whether it was killed and the seconds until that moment."""
    t0 = time.time()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(rng.uniform(0, latest))
    killed = p.poll() is None
    took = time.time() - t0
    if killed:
        p.send_signal(signal.SIGKILL)
    p.wait()
    return killed, took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--kills", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--files", type=int, default=8)
    ap.add_argument("--dir")
    ap.add_argument("--mode", choices=("picker", "in-place", "resume", "resume-in-place"), default="picker")
    ap.add_argument("--replay-kills", action="store_true",
                    help="in place: kill the start that finishes a journal, too, before a start that is left alone")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    work = tempfile.mkdtemp(prefix="tiltkill.")
    folder = a.dir or os.path.join(work, "scenes")
    os.makedirs(folder, exist_ok=True)
    resume = a.mode.startswith("resume")
    in_place = a.mode.endswith("in-place")
    program, user = a.program, []
    # The program's state folder (the journals of in-place rewrites) lives in the work folder.
    state = os.path.join(work, "state")
    os.environ["XDG_STATE_HOME"] = state
    if in_place:
        # The folder's first files are written while it is writable; then only the files are. The
        # superuser writes into any folder, so the program then runs as nobody, from a copy that
        # user can reach.
        if resume:
            first = os.path.join(work, "first.txt")
            open(first, "w").write(resume_script(rng))
            subprocess.run([program, "--headless", "--resume", "--script", first, "--dir", folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        else:
            first = os.path.join(work, "first.txt")
            open(first, "w").write(writer_script(rng, 0, a.files, a.files))
            subprocess.run([program, "--headless", "--script", first, "--dir", folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        if os.geteuid() == 0:
            user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            shutil.copy(program, os.path.join(work, "tiltsandbox"))
            program = os.path.join(work, "tiltsandbox")
            for p in [work] + [os.path.join(work, n) for n in os.listdir(work)]:
                os.chmod(p, os.stat(p).st_mode | 0o555 if os.path.isdir(p) else os.stat(p).st_mode | 0o444)
            for n in os.listdir(folder):
                os.chown(os.path.join(folder, n), 65534, 65534)
            os.chmod(work, 0o777)  # the dumps and scripts of the runs as nobody
        os.chmod(folder, 0o555)
    kills = ended = most_temps = mid_save = changed = finished = replay_kills = 0
    replay_time = 0.02  # seconds a finishing start takes, measured as they end by themselves
    journals = os.path.join(state, "tiltsandbox")
    idle = os.path.join(work, "idle.txt")
    open(idle, "w").write("frames 1\nquit\n")
    os.chmod(idle, 0o644)
    findings = []
    start = time.time()
    runtime = 0.2  # seconds a writer run takes, measured as runs end by themselves
    while kills < a.kills and len(findings) < 10:
        names, scene_names = scenes(folder)
        watched = ["resume.scene"] if resume else scene_names
        before = {n: open(os.path.join(folder, n), "rb").read() for n in watched if os.path.exists(os.path.join(folder, n))}
        script = os.path.join(work, "writer.txt")
        with open(script, "w") as f:
            if resume:
                f.write(resume_script(rng))
            else:
                # In place nothing new can be made: every save overwrites a listed file.
                f.write(writer_script(rng, len(scene_names), len(scene_names) if in_place else a.files, rng.randrange(3, 9)))
        os.chmod(script, 0o644)
        # Mostly within the run, sometimes past its likely end.
        writer_killed, took = kill_at_random(user + [program, "--headless", "--script", script, "--dir", folder] + (["--resume"] if resume else []),
                                             rng, runtime * 1.1)
        if writer_killed:
            kills += 1
        else:
            ended += 1
            runtime = 0.8 * runtime + 0.2 * took
        if in_place:
            # The next start, which finishes a rewrite the kill cut short, and nothing more.
            pending = os.path.isdir(journals) and any(n.startswith("inplace-") for n in os.listdir(journals))
            finished += pending
            if pending and a.replay_kills:
                # A start killed at a random moment, inside its replay of the journal or around it.
                killed, took = kill_at_random(user + [program, "--headless", "--script", idle, "--dir", folder], rng, replay_time * 1.2)
                if killed:
                    replay_kills += 1
                else:
                    replay_time = 0.8 * replay_time + 0.2 * took
            subprocess.run(user + [program, "--headless", "--script", idle, "--dir", folder],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        # Hidden files are temporary files of saves (of this program's naming, or an older one's).
        temps = [n for n in os.listdir(folder) if n.startswith(".")]
        most_temps = max(most_temps, len(temps))
        mid_save += bool(temps) and writer_killed
        if len(temps) > 1:
            findings.append("temporary files pile up: %s" % temps)
        names, scene_names = scenes(folder)
        watched = ["resume.scene"] if resume else scene_names
        rewritten = False
        for n in watched:
            if not os.path.exists(os.path.join(folder, n)):
                if n in before:
                    findings.append("%s gone after kill %d" % (n, kills))
                continue
            data = open(os.path.join(folder, n), "rb").read()
            rewritten = rewritten or before.get(n, data) != data
            want = expected_length(data)
            if want != len(data):
                findings.append("%s after kill %d: %d bytes, its counts imply %s" % (n, kills, len(data), want))
        changed += rewritten and writer_killed
        if not findings:
            if resume and os.path.exists(os.path.join(folder, "resume.scene")):
                findings += verify_resume(program, folder, work, user)
            elif not resume:
                findings += verify(program, folder, work, names, user)
    secs = time.time() - start
    _, scene_names = scenes(folder)
    where = "resume.scene" if resume else "%d scene files" % len(scene_names)
    print("crash-kill %s seed %d: %d kills (%d inside a save, between its temporary file and the rename; "
          "%d killed runs had rewritten a file by then; %d runs ended by themselves), %s, at most %d temporary "
          "file at a time, %s%.0f s, %d findings"
          % (a.mode, a.seed, kills, mid_save, changed, ended, where, most_temps,
             ("%d rewrites cut short and finished by the next start%s, "
              % (finished, " (%d of those starts killed first)" % replay_kills if a.replay_kills else ""))
             if in_place else "",
             secs, len(findings)))
    for f in findings:
        print("  " + f)
    if in_place:
        os.chmod(folder, 0o755)
    if not a.dir:
        subprocess.run(["rm", "-rf", work])
    sys.exit(1 if findings else 0)


if __name__ == "__main__":
    main()
