#!/usr/bin/env python3
"""The equivalence check: the patched Box2D against the unpatched one (box2d_ref).

The same worlds run twice, once by the programs on the patched library and once by their `_ref`
twins on the unpatched one, each writing a record of every body after every step (tests/equiv/
step_trace.h). The two streams must be bit-identical step by step; a world is compared up to its
first step that went past the time-of-impact event budget (the patched side says so), which is
where the two may part. With --unlimited the patched side steps with no budget at all, so every
world must be identical to its end.

The worlds: the demo and the example scripts, the end-to-end scripts' headless runs, the stress
scene, the worst-case states (bench/worst_cases.cpp), the scene fuzzer's seeds (and its corpus in
build-fuzz/run/scene/corpus when there is one), the files a soak saves, and the soak seeds.
--short runs every world with fewer frames (the ctest test); the long form (scripts/bench) runs
them as their tests and benchmarks do.

usage: equiv_check.py --build DIR [--short] [--unlimited] [--work DIR] [--jobs N] [--only SUBSTR]
                      [--corpus DIR]... [--keep]
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = struct.Struct("<QihBB")  # hash, bodies, events, reached, ref (step_trace.h)


def read_trace(path):
    if not os.path.exists(path):
        return None
    data = open(path, "rb").read()
    return [RECORD.unpack_from(data, i) for i in range(0, len(data) - len(data) % RECORD.size, RECORD.size)]


class Result:
    def __init__(self, name):
        self.name = name
        self.steps = 0        # steps compared
        self.past = False     # went past the budget (compared up to that step)
        self.runs = 0         # traced processes compared
        self.error = None
        self.seconds = 0.0


def compare(res, ours, ref, label, cut_ok=False):
    """Compares two streams of one run; returns the index of the first step past the budget or None.
    A run that stepped not at all leaves no trace. cut_ok: a run ended from outside (an end-to-end
    script's kill at a moment of the wall clock) may end at another step: its common steps count."""
    ours, ref = ours or [], ref or []
    res.runs += 1
    past = next((i for i, r in enumerate(ours) if r[3]), None)
    end = past if past is not None else len(ours)
    for i in range(min(end, len(ref))):
        if ours[i][0] != ref[i][0] or ours[i][1] != ref[i][1]:
            res.error = "%s: step %d differs (patched %016x, %d bodies; reference %016x, %d bodies)" % (
                label, i + 1, ours[i][0], ours[i][1], ref[i][0], ref[i][1])
            return past
    if past is None and len(ours) != len(ref) and not cut_ok:
        res.error = "%s: the patched side stepped %d times, the reference %d" % (label, len(ours), len(ref))
        return past
    res.steps += min(end, len(ref))
    if past is not None:
        res.past = True
    return past


class Check:
    def __init__(self, args):
        self.args = args
        self.build = os.path.abspath(args.build)
        self.work = os.path.abspath(args.work or os.path.join(self.build, "equiv_work"))
        self.short = args.short

    def exe(self, name, ref):
        path = os.path.join(self.build, "tests", "equiv", name + ("_ref" if ref else ""))
        if not os.access(path, os.X_OK):
            sys.exit("equiv_check: %s is missing (build the tests in %s)" % (path, self.build))
        return path

    def env(self, trace, ref, max_steps=None):
        e = dict(os.environ)
        e["TILT_STEP_TRACE"] = trace
        e.pop("TILT_STEP_TRACE_MAX", None)
        e.pop("TILT_STEP_TRACE_UNLIMITED", None)
        if max_steps is not None:
            e["TILT_STEP_TRACE_MAX"] = str(max_steps)
        if self.args.unlimited and not ref:
            e["TILT_STEP_TRACE_UNLIMITED"] = "1"
        return e

    def fresh(self, path):
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    # A world of one process: the patched side first; the reference then only needs the steps
    # before the first one past the budget.
    def single(self, name, argv_of, cwd_setup=None):
        res = Result(name)
        start = time.time()
        base = self.fresh(os.path.join(self.work, name))
        traces = {}
        max_steps = None
        for ref in (False, True):
            run = self.fresh(os.path.join(base, "run"))  # the same folder for both sides: the same argv
            if cwd_setup:
                cwd_setup(run)
            trace = os.path.join(base, "ref.trace" if ref else "patched.trace")
            p = subprocess.run(argv_of(ref, run), cwd=run, env=self.env(trace, ref, max_steps),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=3600)
            if p.returncode != 0:
                res.error = "%s side exited with %d: %s" % ("reference" if ref else "patched", p.returncode,
                                                            p.stderr.decode(errors="replace")[-400:])
                break
            traces[ref] = read_trace(trace)
            if not ref and traces[ref] is not None:
                past = next((i for i, r in enumerate(traces[ref]) if r[3]), None)
                if past is not None:
                    max_steps = past
            if not ref and self.keep_run:
                self.keep_run(run)
        if res.error is None:
            compare(res, traces.get(False), traces.get(True), name)
        if not self.args.keep:
            shutil.rmtree(base, ignore_errors=True)
        res.seconds = time.time() - start
        return res

    keep_run = None

    def app_script(self, name, script_of):
        """The real program, headless, running a script (written into the run folder)."""
        def setup(run):
            with open(os.path.join(run, "world.txt"), "w") as f:
                f.write(script_of())
            os.makedirs(os.path.join(run, "scenes"), exist_ok=True)

        def argv(ref, run):
            return [self.exe("tiltsandbox_trace", ref), "--headless", "--script", os.path.join(run, "world.txt"),
                    "--dir", os.path.join(run, "scenes")]
        return lambda: self.single(name, argv, setup)

    def harness(self, name, *args):
        return lambda: self.single(name, lambda ref, run: [self.exe("tilt_equiv", ref)] + [str(a) for a in args])

    # An end-to-end script: every headless run it makes is traced, one file per process named
    # after the run (step_trace.h), so the two sides run at once in folders of their own.
    def e2e(self, script):
        name = "e2e_" + os.path.basename(script)[:-3]

        def side(base, ref):
            tdir = self.fresh(os.path.join(base, "ref" if ref else "patched")) + "/"
            e = self.env(tdir, ref)
            e.update(TILTSANDBOX=self.exe("tiltsandbox_trace", ref), SOURCE_DIR=ROOT,
                     SCRATCH=os.path.join(base, "scratch_ref" if ref else "scratch"),
                     XDG_STATE_HOME=self.fresh(os.path.join(base, "state_ref" if ref else "state")))
            # Its own checks are on the patched build's pictures; only the traces count here.
            subprocess.run(["bash", script], env=e, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=1200)
            return {os.path.basename(f): f for f in glob.glob(tdir + "*.trace")}

        def run():
            res = Result(name)
            start = time.time()
            base = self.fresh(os.path.join(self.work, name))
            with concurrent.futures.ThreadPoolExecutor(2) as two:
                ours, theirs = two.submit(side, base, False), two.submit(side, base, True)
                sides = {False: ours.result(), True: theirs.result()}
            names = sorted(set(sides[False]) | set(sides[True]))
            any_past = False
            for n in names:
                label = "%s %s" % (name, n)
                cmd = sides[False].get(n) or sides[True].get(n)
                if os.path.exists(cmd + ".cmd"):
                    label += " (" + open(cmd + ".cmd").read()[:120] + ")"
                if n not in sides[False] or n not in sides[True]:
                    if not any_past:
                        res.error = "%s: traced on one side only" % label
                    continue
                if compare(res, read_trace(sides[False][n]), read_trace(sides[True][n]), label, True) is not None:
                    any_past = True
                if res.error:
                    break
            if not self.args.keep:
                shutil.rmtree(base, ignore_errors=True)
            res.seconds = time.time() - start
            return res
        return run

    def worlds(self):
        short = self.short
        w = []
        # The short form leaves the end-to-end scripts to the budget's mode when the budget is
        # off: they stay within it there (or the report says so), so both modes step them alike.
        for t in sorted(glob.glob(os.path.join(ROOT, "tests", "scripts", "*.sh"))):
            if os.path.basename(t).startswith("xvfb_") or (short and self.args.unlimited):
                continue  # windows under Xvfb: input on the wall clock, never traced
            w.append(("e2e_" + os.path.basename(t)[:-3], self.e2e(t)))
        for f in sorted(glob.glob(os.path.join(ROOT, "examples", "*.txt"))):
            if os.path.basename(f) == "CMakeLists.txt":
                continue
            text = open(f).read()
            w.append(("example_" + os.path.basename(f)[:-4], self.app_script("example_" + os.path.basename(f)[:-4],
                                                                              lambda t=text: t)))
        # The soak seeds: scripts/test's two soaks and scripts/fuzz's two scripts.
        soaks = [(20000, 1), (5000, 2), (4000, 11), (300, 5)]
        if short:
            soaks = [(3000, 1), (4000, 11), (300, 5)]
        for frames, seed in soaks:
            def gen(frames=frames, seed=seed):
                return subprocess.run([sys.executable, os.path.join(ROOT, "tools", "soakgen.py"), str(frames), str(seed)],
                                      check=True, stdout=subprocess.PIPE).stdout.decode()
            w.append(("soak_%d_%d" % (seed, frames), self.app_script("soak_%d_%d" % (seed, frames), gen)))
        w.append(("stress", self.harness("stress", "stress", 100 if short else 600)))
        # Box2D's own pass takes up to a second a step in the wedged states: with the budget off
        # the worst cases run fewer frames, and the short form only the benchmark's rows.
        which = "--list-rows" if short and self.args.unlimited else "--list-worst"
        names = subprocess.run([self.exe("tilt_equiv", False), which], check=True,
                               stdout=subprocess.PIPE).stdout.decode().split()
        frames = (4 if short else 60) if self.args.unlimited else (30 if short else 300)
        for n in names:
            w.append(("worst_" + n, self.harness("worst_" + n, "worst", n, frames)))
        return w

    def scene_worlds(self, folders):
        files = []
        for d in folders:
            files += sorted(f for f in glob.glob(os.path.join(d, "*")) if os.path.isfile(f))
        if self.short:
            files = files[:40]
        frames = 60 if self.short else 300
        return [("scene_" + os.path.basename(f), self.harness("scene_" + os.path.basename(f), "scene", f, frames))
                for f in files]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--unlimited", action="store_true")
    ap.add_argument("--work")
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--only")
    ap.add_argument("--corpus", action="append", default=[])
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    check = Check(args)
    os.makedirs(check.work, exist_ok=True)
    start = time.time()

    # Scene files: the fuzzer's seeds written by the program's own writer, the fuzzer's corpus when
    # there is one, and (below) the scenes the soaks save.
    seeds = check.fresh(os.path.join(check.work, "seed_scenes"))
    subprocess.run([os.path.join(check.build, "tests", "equiv", "tilt_equiv_seedscenes"), seeds], check=True,
                   stdout=subprocess.DEVNULL)
    corpus = list(args.corpus)
    fuzz_corpus = os.path.join(ROOT, "build-fuzz", "run", "scene", "corpus")
    if not args.short and os.path.isdir(fuzz_corpus):
        corpus.append(fuzz_corpus)
    saved = check.fresh(os.path.join(check.work, "soak_scenes"))

    def keep(run):
        for f in glob.glob(os.path.join(run, "scenes", "Scene*.wld")):
            shutil.copy(f, os.path.join(saved, os.path.basename(os.path.dirname(run)) + "_" +
                                        os.path.basename(f)))
    check.keep_run = keep

    def pick(ws):
        return [w for w in ws if not args.only or args.only in w[0]]

    results = []

    def run_all(ws):
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            futs = {pool.submit(fn): name for name, fn in ws}
            for fut in concurrent.futures.as_completed(futs):
                r = fut.result()
                results.append(r)
                status = "FAIL " + r.error if r.error else ("past the budget after %d steps" % r.steps if r.past
                                                            else "identical, %d steps" % r.steps)
                print("%-40s %6.1fs  %s" % (r.name, r.seconds, status), flush=True)

    run_all(pick(check.worlds()))
    run_all(pick(check.scene_worlds([seeds, saved] + corpus)))

    failed = [r for r in results if r.error]
    stepped = [r for r in results if r.steps or r.past]
    print("equivalence (%s%s): %d worlds (%d traced runs), %d steps compared bit for bit, %d worlds went past "
          "the event budget, %d failed; %.0f s" % (
              "short" if args.short else "long", ", budget unlimited" if args.unlimited else "",
              len(stepped), sum(r.runs for r in results), sum(r.steps for r in results),
              sum(1 for r in results if r.past), len(failed), time.time() - start))
    if args.unlimited and any(r.past for r in results):
        print("equivalence: a step went past the budget with the budget unlimited")
        return 1
    if not args.keep:
        shutil.rmtree(seeds, ignore_errors=True)
        shutil.rmtree(saved, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
