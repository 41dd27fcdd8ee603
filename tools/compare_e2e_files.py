#!/usr/bin/env python3
"""Compares the files two builds of the program write in the end-to-end scripts and the demo.

Every tests/scripts/*.sh runs with TILTSANDBOX set to each program, one after the other in the
same scratch folder, kept aside after each run (the second program twice, so that files which differ between two runs of the same build, such as
time stamps or pictures of windows on the wall clock, are told apart from real differences), and
the demo runs headless with each; then the files of the scratch folders are compared byte for
byte, by their path inside the folder. Prints one line per script and a summary.

usage: compare_e2e_files.py OLD_PROGRAM NEW_PROGRAM [--work DIR] [--jobs N] [--only SUBSTR]
"""
import argparse
import concurrent.futures
import filecmp
import glob
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def files(top):
    out = {}
    for d, _, names in os.walk(top):
        for n in names:
            p = os.path.join(d, n)
            if os.path.isfile(p) and not os.path.islink(p):
                out[os.path.relpath(p, top)] = p
    return out


def run_script(script, program, base):
    scratch = os.path.join(base, "scratch")
    shutil.rmtree(base, ignore_errors=True)
    os.makedirs(base)
    env = dict(os.environ, TILTSANDBOX=program, SOURCE_DIR=ROOT, SCRATCH=scratch,
               XDG_STATE_HOME=os.path.join(base, "state"))
    p = subprocess.run(["bash", script], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1200)
    return p.returncode, p.stdout.decode(errors="replace")


def run_demo(program, base):
    shutil.rmtree(base, ignore_errors=True)
    scratch = os.path.join(base, "scratch")
    os.makedirs(scratch)
    p = subprocess.run([program, "--headless", "--script", os.path.join(ROOT, "examples", "demo.txt"), "--dir", scratch],
                       cwd=scratch, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=600,
                       env=dict(os.environ, XDG_STATE_HOME=os.path.join(base, "state")))
    return p.returncode, p.stdout.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--work", default="/tmp/compare_e2e_files")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--only")
    args = ap.parse_args()
    programs = {"old": os.path.abspath(args.old), "new": os.path.abspath(args.new), "new2": os.path.abspath(args.new)}
    worlds = [("demo", None)] + [(os.path.basename(s)[:-3], s)
                                 for s in sorted(glob.glob(os.path.join(ROOT, "tests", "scripts", "*.sh")))]
    worlds = [w for w in worlds if not args.only or args.only in w[0]]

    def one(world):
        name, script = world
        res = {}
        # The same folder for each run, one after the other, so that files naming it match.
        base = os.path.join(args.work, name, "run")
        for side, prog in programs.items():
            res[side] = run_demo(prog, base) if script is None else run_script(script, prog, base)
            kept = os.path.join(args.work, name, side)
            shutil.rmtree(kept, ignore_errors=True)
            os.rename(base, kept)
        f = {side: files(os.path.join(args.work, name, side, "scratch")) for side in programs}
        same, differ, unsteady, only_old, only_new = [], [], [], [], []
        for rel in sorted(set(f["old"]) | set(f["new"])):
            if rel not in f["new"]:
                only_old.append(rel)
            elif rel not in f["old"]:
                only_new.append(rel)
            elif filecmp.cmp(f["old"][rel], f["new"][rel], shallow=False):
                same.append(rel)
            elif rel in f["new2"] and not filecmp.cmp(f["new"][rel], f["new2"][rel], shallow=False):
                unsteady.append(rel)
            else:
                differ.append(rel)
        return name, res, same, differ, unsteady, only_old, only_new

    totals = [0, 0, 0, 0, 0]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for name, res, same, differ, unsteady, only_old, only_new in pool.map(one, worlds):
            for i, lst in enumerate((same, differ, unsteady, only_old, only_new)):
                totals[i] += len(lst)
            codes = "exit old %d new %d" % (res["old"][0], res["new"][0])
            print("%-22s %s: %d identical, %d differ, %d differ between two runs of the new build, %d only old, "
                  "%d only new" % (name, codes, len(same), len(differ), len(unsteady), len(only_old), len(only_new)))
            for label, lst in (("differs", differ), ("unsteady", unsteady), ("only old", only_old),
                               ("only new", only_new)):
                for rel in lst:
                    print("    %-9s %s" % (label, rel))
    print("files: %d identical, %d differ, %d differ between two runs of the same build, %d only in the old build's "
          "runs, %d only in the new build's" % tuple(totals))


if __name__ == "__main__":
    sys.exit(main())
