#!/usr/bin/env python3
"""Compares what an end-to-end script left in its scratch folder natively and in the browser:
state dumps as JSON values, screenshots pixel by pixel (the two builds' PNG encoders differ),
scene files and clips (the same GIF encoder in both) byte by byte. Prints one line per difference; exit code 1 when there is any."""
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "scripts"))
from e2e_lib import read_png  # noqa: E402


def same(kind, a, b):
    if kind == ".json":
        return json.load(open(a)) == json.load(open(b))
    if kind == ".png":
        return read_png(a) == read_png(b)
    return open(a, "rb").read() == open(b, "rb").read()


# Screenshot names carry the moment they were taken: such files are paired by their order.
MOMENT = re.compile(r"^TiltSandbox-\d{8}-\d{6}(-\d+)?\.(png|gif)$")


def counterpart(a, native, web):
    rel = os.path.relpath(a, native)
    folder, n = os.path.split(rel)
    if not MOMENT.match(n):
        return os.path.join(web, rel)
    ext = os.path.splitext(n)[1]
    mine = sorted(m for m in os.listdir(os.path.dirname(a)) if MOMENT.match(m) and m.endswith(ext))
    wdir = os.path.join(web, folder)
    theirs = sorted(m for m in os.listdir(wdir) if MOMENT.match(m) and m.endswith(ext)) if os.path.isdir(wdir) else []
    i = mine.index(n)
    return os.path.join(wdir, theirs[i]) if i < len(theirs) else os.path.join(web, rel)


def main(native, web):
    diffs, compared = [], 0
    for root, _, names in os.walk(native):
        for n in sorted(names):
            kind = os.path.splitext(n)[1]
            if kind not in (".json", ".png", ".wld", ".gif"):
                continue
            a = os.path.join(root, n)
            b = counterpart(a, native, web)
            if os.path.islink(a) or not os.path.isfile(a):
                continue  # links may lead to files that never end (/proc/kmsg)
            if not os.path.exists(b):
                diffs.append("missing in the browser run: " + os.path.relpath(a, native))
                continue
            compared += 1
            if not same(kind, a, b):
                diffs.append("differs: " + os.path.relpath(a, native))
    print("%s: %d files compared, %d differences" % (os.path.basename(native), compared, len(diffs)))
    for d in diffs:
        print("  " + d)
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
