"""Helpers for the end-to-end scripts: checks, the state dump, PNG pixels, geometry."""
import json
import math
import os
import re
import struct
import sys
import zlib


def _buttons():
    """The press positions of buttons.bash: name (without B_) -> "X Y"."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "buttons.bash")
    return {m.group(1): m.group(2) for m in re.finditer(r'^B_(\w+)="(\d+ \d+)"', open(path).read(), re.M)}


BUTTONS = _buttons()

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def finish():
    if failures:
        print("\n".join(failures))
        sys.exit(1)


def dump(path):
    return json.load(open(path))


def newest(d):
    return d["objects"][-1]


def obj_by_slot(d, slot):
    for o in d["objects"]:
        if o["slot"] == slot:
            return o
    return None


def read_png(path):
    """Rows of (r, g, b) tuples of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
    assert depth == 8 and ctype in (2, 6), (depth, ctype)
    bpp = 3 if ctype == 2 else 4
    raw, stride = zlib.decompress(idat), w * bpp
    rows, prev, off = [], bytearray(stride), 0
    for _ in range(h):
        f, line = raw[off], bytearray(raw[off + 1:off + 1 + stride])
        off += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(w)])
        prev = line
    return rows


def is_red(p):
    return p[0] > 200 and p[1] < 60 and p[2] < 60


def is_white(p):
    return min(p) > 200


def is_yellow(p):
    return p[0] > 180 and p[1] > 160 and p[2] < 90


def region(rows, x0, y0, x1, y1):
    return [rows[y][x0:x1 + 1] for y in range(y0, y1 + 1)]


def near(a, b, tol):
    return abs(a - b) <= tol


def dist(ax, ay, bx, by):
    return math.hypot(ax - bx, ay - by)
