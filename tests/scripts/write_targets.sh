#!/usr/bin/env bash
# What the program writes when something other than its own file sits at the name, or the disk is
# full. The kept world (resume.scene) is never written through a symbolic link nor over a file it
# did not write or accept: such a name is set aside, or the write refused with one line. A FIFO
# at a scene's name in a read-only folder fails at once instead of holding the program. On a full
# disk an in-place save (the folder read-only, the file writable) leaves the old bytes.
# The permission cases run as nobody when run as the superuser (who writes anywhere), and the
# full disk is a 64 KiB tmpfs mounted in a private mount namespace, so only with the superuser.
set -euo pipefail
: "${TILTSANDBOX:?}" "${SCRATCH:?}"
if [ "$(id -u)" -eq 0 ] && [ -z "${WRITE_TARGETS_NS:-}" ] && unshare -m true 2>/dev/null; then
    exec unshare -m env WRITE_TARGETS_NS=1 bash "$0" "$@"
fi
rm -rf "$SCRATCH" && mkdir -p "$SCRATCH"
# A folder every user can reach, with a copy of the program, whatever the checkout's folders allow.
B="$(mktemp -d "${TMPDIR:-/tmp}/tiltwt.XXXXXX")"
trap 'umount "$B/disk" 2>/dev/null || true; chmod -R u+w "$B"; rm -rf "$B"' EXIT
chmod 0755 "$B"
cp "$TILTSANDBOX" "$B/tiltsandbox"
python3 - "$B" "$(dirname "$0")" "${WRITE_TARGETS_NS:-}" <<'PY'
import os, stat, subprocess, sys, time
sys.path.insert(0, sys.argv[2])
from e2e_lib import BUTTONS, check, dump, finish
B, NS = sys.argv[1], sys.argv[3] == "1"
APP = B + "/tiltsandbox"
ROOT = os.geteuid() == 0
AS = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if ROOT else []
OUT = B + "/out"
os.makedirs(OUT)
os.chmod(OUT, 0o777)

def run(folder, body, *args, unprivileged=False, pictures=None):
    """A headless run; killed after 30 s, so a run that hangs shows as exit -9. Its stderr comes
    back without the program's name at the start of each line."""
    script = "%s/s%d.txt" % (B, len(os.listdir(B)))
    open(script, "w").write(body)
    os.chmod(script, 0o644)
    cmd = (AS if unprivileged else []) + [APP, "--headless", "--script", script, "--dir", folder, *args]
    try:
        env = dict(os.environ, XDG_PICTURES_DIR=pictures or OUT)
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=30, env=env)
        run.stdout = r.stdout
        return r.returncode, r.stderr.replace("tiltsandbox: ", "")
    except subprocess.TimeoutExpired:
        return -9, ""

def boxes(k, top=40):
    return "".join("down %d %d\nframes 1\nmove %d %d\nframes 1\nup\nframes 1\n"
                   % (20 + 50 * (i % 4), top + 30 * (i // 4), 36 + 50 * (i % 4), top + 16 + 30 * (i // 4))
                   for i in range(k))

NEW_FILE = "down {SAVE_TAB}\nframes 1\nmove {SAVE}\nframes 1\nup\nframes 3\ndown {CELL0}\nframes 1\nup\nframes 2\n".format(**BUTTONS)
OVERWRITE_FIRST = "down {SAVE_TAB}\nframes 1\nmove {SAVE}\nframes 1\nup\nframes 3\ndown {CELL1}\nframes 1\nup\nframes 2\n".format(**BUTTONS)

def fill(disk):
    """Takes every free block of the disk into one file."""
    fd = os.open(disk + "/fill", os.O_WRONLY | os.O_CREAT)
    try:
        while os.write(fd, b"\0" * 1024) > 0:
            pass
    except OSError:
        pass
    os.close(fd)

def folder(name):
    d = os.path.join(B, name)
    os.makedirs(d)
    return d

# The kept world and a link to a file that is no scene: --fresh sets the link aside and writes a
# file of its own; the file the link names stays as it was.
def victim_file(name):
    path = folder(name) + "/notes.txt"
    open(path, "w").write("my notes\n")
    return path

victim = victim_file("victim1")
d = folder("link_fresh")
os.symlink(victim, d + "/resume.scene")
code, err = run(d, "frames 2\n" + boxes(2) + "quit\n", "--resume", "--fresh")
check(open(victim, "rb").read() == b"my notes\n", "a link's target is not written: %r" % open(victim, "rb").read()[:40])
check(os.path.islink(d + "/resume.scene.bad") and os.readlink(d + "/resume.scene.bad") == victim,
      "the link is set aside as resume.scene.bad: %s" % sorted(os.listdir(d)))
check(stat.S_ISREG(os.lstat(d + "/resume.scene").st_mode), "and the world is kept in a file of its own")
check(err == "%s/resume.scene was a symbolic link, kept as %s/resume.scene.bad\n" % (d, d), "told in one line: %r" % err)
code, err = run(d, "frames 2\ndump %s/kept.json\nquit\n" % OUT, "--resume")
check(err == "" and dump(OUT + "/kept.json")["nboxes"] == 7, "the next start goes on from it: %r" % err)

# The same link read at start and refused, with every aside name taken: nothing is written, and
# both lines give the true reason.
victim = victim_file("victim2")
d = folder("link_taken")
os.symlink(victim, d + "/resume.scene")
for k in range(1, 100):
    open(d + "/resume.scene.bad" + ("" if k == 1 else str(k)), "w").close()
code, err = run(d, "frames 2\n" + boxes(2) + "quit\n", "--resume")
taken = "every name from .bad to .bad99 is taken"
want = ("%s/resume.scene refused (Not a scene file) and cannot be set aside (%s); starting with a new world\n"
        "cannot keep the world in %s/resume.scene: it is a symbolic link and cannot be set aside (%s)\n"
        % (d, taken, d, taken))
check(err == want, "a name that cannot be set aside: %r" % err)
check(open(victim, "rb").read() == b"my notes\n" and os.path.islink(d + "/resume.scene"), "and nothing is touched")

# A device node behind the link (made here: a test never goes near the real /dev/null).
if ROOT:
    d = folder("link_dev")
    os.mknod(B + "/null", stat.S_IFCHR | 0o666, os.makedev(1, 3))
    os.symlink(B + "/null", d + "/resume.scene")
    run(d, "frames 2\nquit\n", "--resume", "--fresh")
    check(stat.S_ISCHR(os.stat(B + "/null").st_mode), "a device node behind the link stays one")
else:
    print("skipped: the device node behind a link needs the superuser to make one")

# FIFOs in a folder the user cannot write: the kept world and an overwrite in the picker.
d = folder("fifo")
for name in ("resume.scene", "Scene000.wld"):
    os.mkfifo(d + "/" + name)
    os.chmod(d + "/" + name, 0o666)
os.chmod(d, 0o555)
code, err = run(d, "frames 2\n" + boxes(1) + "quit\n", "--resume", unprivileged=True)
check(code == 0, "quitting with a FIFO for the kept world ends (exit %d)" % code)
check(err.endswith("cannot keep the world in %s/resume.scene: it is not a regular file and cannot be set aside "
                   "(Permission denied)\n" % d), "and says why: %r" % err)
code, err = run(d, "frames 2\n" + boxes(1) + OVERWRITE_FIRST + "quit\n", unprivileged=True)
check(code == 0 and err == "cannot save %s/Scene000.wld: Not a regular file\n" % d,
      "overwriting a FIFO in the picker fails at once (exit %d): %r" % (code, err))
check(all(stat.S_ISFIFO(os.lstat(d + "/" + n).st_mode) for n in ("resume.scene", "Scene000.wld")),
      "both FIFOs stay")

# The 100th screenshot in one second takes the next name: every name up to -99 is taken for the
# seconds the run may fall in.
pics = folder("pictures")
now = time.time()
for t in range(-1, 6):
    stamp = time.strftime("%Y%m%d-%H%M%S", time.localtime(now + t))
    for k in range(1, 100):
        open("%s/TiltSandbox-%s%s.png" % (pics, stamp, "" if k == 1 else "-%d" % k), "w").close()
code, err = run(folder("shots"), "frames 2\nkey f12\nframes 1\n", pictures=pics)
check(code == 0 and "File exists" not in err and run.stdout.endswith("-100.png\n"),
      "the 100th shot in a second: %r %r" % (err, run.stdout))

# A state dump is written as pictures are: a FIFO or a link to a device at its name fails at once
# with one line (a plain open hung on the FIFO and wrote into the device), and is left as it was.
d = folder("dumps")
os.mkfifo(d + "/fifo.json")
os.symlink("/dev/null", d + "/null.json")
for name in ("fifo.json", "null.json"):
    code, err = run(d, "frames 1\ndump %s/%s\n" % (d, name))
    check(code == 1 and err == "script line 2: cannot write %s/%s\n" % (d, name), "a dump at %s: exit %d, %r" % (name, code, err))
check(stat.S_ISFIFO(os.lstat(d + "/fifo.json").st_mode) and os.readlink(d + "/null.json") == "/dev/null",
      "the FIFO and the link stay")
check(sorted(os.listdir(d)) == ["fifo.json", "null.json"], "nothing is left beside them: %s" % os.listdir(d))

# Temporary files a kill left in the pictures folder in the middle of a picture or a clip go at
# the next start, those of a writer that still runs (pid 1) and other names stay.
pics = folder("stale")
gone = subprocess.Popen(["true"])
gone.wait()
stale = [".tiltpicture-%d-0" % gone.pid, ".tiltpicture-%d-17" % gone.pid]
kept = [".tiltpicture-1-0", ".tiltpicture-%d" % gone.pid, ".tiltpicture-x-1", "clip.gif"]
for name in stale + kept:
    open(pics + "/" + name, "wb").write(b"\0" * 1000)
code, err = run(d, "frames 1\n", pictures=pics)
check(code == 0 and sorted(os.listdir(pics)) == sorted(kept), "after a start the pictures folder holds %s" % os.listdir(pics))

# A full disk: a 64 KiB tmpfs with nothing free, the folder read-only, the files writable.
if NS:
    disk = B + "/disk"
    os.makedirs(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", disk], check=True)
    d = disk + "/d"
    os.makedirs(d)
    run(d, "frames 2\n" + boxes(2) + "quit\n", "--resume")
    run(d, "frames 2\n" + boxes(2) + NEW_FILE + "quit\n")
    names = ("resume.scene", "Scene000.wld")
    before = {n: open(d + "/" + n, "rb").read() for n in names}
    check(len(before["resume.scene"]) == 3860, "the kept world holds 7 objects: %d bytes" % len(before["resume.scene"]))
    for n in names:
        os.chown(d + "/" + n, 65534, 65534)
    os.chmod(d, 0o555)
    fill(disk)
    check(os.statvfs(disk).f_bavail == 0, "the disk is full")
    code, err = run(d, "frames 2\n" + boxes(16, 150) + "quit\n", "--resume", unprivileged=True)
    check("cannot keep the world in %s/resume.scene: No space left on device\n" % d in err,
          "a full disk fails the kept world's save: %r" % err)
    code, err = run(d, "frames 2\n" + boxes(16, 150) + OVERWRITE_FIRST + "quit\n", unprivileged=True)
    check(err == "cannot save %s/Scene000.wld: No space left on device\n" % d, "and the picker's: %r" % err)
    for n in names:
        check(open(d + "/" + n, "rb").read() == before[n], "%s keeps its old bytes" % n)
    code, err = run(d, "frames 2\ndump %s/full.json\nquit\n" % OUT, "--resume", unprivileged=True)
    check(dump(OUT + "/full.json")["nboxes"] == 7, "and the next start has its 7 objects")

    # Pictures on the full disk: F12 leaves no file and says why in one line; a script's shot
    # over an existing picture leaves it as it was.
    os.chmod(d, 0o755)
    pics = disk + "/pictures"
    os.unlink(disk + "/fill")
    os.makedirs(pics)
    old_picture = b"an old picture\n" * 100
    open(pics + "/old.png", "wb").write(old_picture)
    fill(disk)
    code, err = run(d, "frames 2\nkey f12\nframes 1\n", pictures=pics)
    check(err == "cannot write a screenshot into %s: No space left on device\n" % pics, "F12 on a full disk: %r" % err)
    code, err = run(d, "frames 2\nshot %s/old.png\n" % pics)
    check(code == 1 and open(pics + "/old.png", "rb").read() == old_picture,
          "a shot on a full disk keeps the old picture (exit %d): %r" % (code, err))
    check(sorted(os.listdir(pics)) == ["old.png"], "and leaves nothing else: %s" % sorted(os.listdir(pics)))
    # A shot at a device node (made here) leaves the node, and nothing beside it.
    os.mknod(disk + "/full", stat.S_IFCHR | 0o666, os.makedev(1, 7))
    code, err = run(d, "frames 2\nshot %s/full\n" % disk)
    check(code == 1 and os.path.lexists(disk + "/full") and stat.S_ISCHR(os.lstat(disk + "/full").st_mode), "a shot at a device node keeps it (exit %d)" % code)
else:
    print("skipped: the full disk needs the superuser (a tmpfs in a private mount namespace)")
finish()
PY
