#!/usr/bin/env python3
"""Seeded random-input soak script for the headless program.

Writes a script of exactly FRAMES frames, each followed by a `check` of the table invariants:
taps and drags in the world with every tool, slides across the tool buttons and tabs, the option,
play, undo and redo buttons, the gravity knob, the save tab with its clear, save and load buttons,
the file picker (new file, overwriting, loading, empty cells, gaps, page arrows, cancel), the
shortcut keys (also while the stylus is held, and the pickers they open) and tilts. The same seed always gives the same script.

usage: soakgen.py FRAMES SEED [OUT]   (OUT defaults to standard output)
"""
import random
import sys

# Screen geometry of the menu bar and the picker (centres of 24 x 24 sprites).
BUTTON_Y, TAB_Y = 284, 308
BUTTON_X = [12, 36, 60, 84]           # tool buttons (three on the move and save tabs)
TAB_X = {"plot": 12, "move": 36, "save": 60}
OPTION = (96, 308)
KNOB_X, KNOB_TOP, KNOB_BOTTOM = 154, 282, 310
PLAY, UNDO, REDO = (179, 284), (203, 284), (227, 284)
QUIT = (227, 13)                      # quits in the main loop: pressed only while a picker is open
PREV_PAGE, NEXT_PAGE = (90, 308), (150, 308)


def cell_point(rng, cell):
    """A point inside the touch area of picker cell 0..24."""
    x0, y0 = 8 + 46 * (cell % 5), 40 + 51 * (cell // 5)
    return x0 + rng.randint(0, 40), y0 + rng.randint(0, 45)


class Soak:
    def __init__(self, frames, seed):
        self.rng = random.Random(seed)
        self.left = frames
        self.lines = ["# soak: %d frames, seed %d" % (frames, seed)]

    # ---- primitives: every frame is followed by a check --------------------------------------
    def frame(self, n=1):
        for _ in range(n):
            if self.left <= 0:
                return
            self.lines.append("frames 1")
            self.lines.append("check")
            self.left -= 1

    def cmd(self, text):
        self.lines.append(text)

    def world_point(self):
        r = self.rng
        # Mostly on screen above the menu bar, keeping clear of the quit button for presses.
        while True:
            x, y = r.randint(0, 239), r.randint(0, 271)
            if not (x >= 212 and y <= 28):
                return x, y

    def any_point(self):
        r = self.rng
        return r.randint(-40, 280), r.randint(-40, 360)

    def tap(self, x, y, hold=1):
        self.cmd("down %d %d" % (x, y))
        self.frame(hold)
        self.cmd("up")
        self.frame()

    def slide(self, points, per_step=1):
        """Press at the first point, move through the others, lift at the last."""
        self.cmd("down %d %d" % points[0])
        self.frame(per_step)
        for p in points[1:]:
            self.cmd("move %d %d" % p)
            self.frame(per_step)
        self.cmd("up")
        self.frame()

    # ---- gestures ----------------------------------------------------------------------------
    def world_tap(self):
        x, y = self.world_point()
        if self.rng.random() < 0.2:
            # Down and up inside one frame: the shell holds the release back for one frame, so a
            # press in the very next frame would merge with this tap; one more frame keeps them apart.
            self.cmd("down %d %d" % (x, y))
            self.cmd("up")
            self.frame(2)
        else:
            self.tap(x, y, self.rng.randint(1, 3))

    def world_drag(self):
        r = self.rng
        pts = [self.world_point()]
        for _ in range(r.randint(1, 8)):
            # Drags may leave the world area and the screen.
            pts.append(self.any_point() if r.random() < 0.15 else self.world_point())
        self.slide(pts, r.randint(1, 2))

    def choose_tool(self):
        r = self.rng
        tab = r.choice(["plot", "move"])
        self.tap(TAB_X[tab], TAB_Y + r.randint(-10, 10))
        n = 4 if tab == "plot" else 3
        k = r.randrange(n)
        self.tap(BUTTON_X[k] + r.randint(-10, 10), BUTTON_Y + r.randint(-10, 10), r.choice([1, 1, 20]))

    def burst(self):
        """Many objects in quick succession with the box, circle or clone tool (fills the tables)."""
        r = self.rng
        self.tap(TAB_X["plot"], TAB_Y)
        self.tap(BUTTON_X[r.choice([0, 1, 2])], BUTTON_Y)
        for _ in range(r.randint(10, 60)):
            x, y = self.world_point()
            self.slide([(x, y), (min(239, x + r.randint(2, 30)), min(271, y + r.randint(2, 30)))])

    def joint_burst(self):
        """The joint tool on the pile above the ground: slides from one object to another."""
        r = self.rng
        self.tap(TAB_X["plot"], TAB_Y)
        self.tap(BUTTON_X[3], BUTTON_Y)
        if r.random() < 0.3:
            self.tap(*OPTION)  # joints at centres or at the touched points
        for _ in range(r.randint(5, 30)):
            x, y = r.randint(10, 230), r.randint(150, 262)
            self.slide([(x, y), (max(0, min(239, x + r.randint(-25, 25))), max(0, min(271, y + r.randint(-25, 25))))])

    def slide_menu(self):
        """Held stylus across tabs and buttons: the last one touched wins; may end on the knob."""
        r = self.rng
        pts = [(TAB_X[r.choice(["plot", "move"])], TAB_Y)]
        for _ in range(r.randint(2, 6)):
            pts.append((r.randint(0, 239), r.randint(273, 319)))
        if r.random() < 0.3:
            pts.append((KNOB_X, r.randint(KNOB_TOP - 12, KNOB_BOTTOM + 12)))
        self.slide(pts, r.randint(1, 18))

    def knob(self):
        r = self.rng
        pts = [(KNOB_X + r.randint(-8, 8), r.randint(KNOB_TOP - 8, KNOB_BOTTOM + 8))]
        for _ in range(r.randint(1, 5)):
            pts.append((KNOB_X + r.randint(-30, 30), r.randint(250, 340)))
        self.slide(pts)

    def buttons(self):
        r = self.rng
        self.tap(*r.choice([OPTION, PLAY, UNDO, UNDO, REDO]))

    # Shortcut keys a soak may press: each acts as its button does. Ctrl+Q (quits) and F12 (writes
    # into the pictures folder) are left out; F11 and Alt combinations must change nothing.
    KEYS = [("enter", 4), ("space", 3), ("ctrl+z", 4), ("ctrl+y", 2), ("ctrl+shift+z", 1),
            ("1", 1), ("2", 1), ("3", 1), ("4", 1), ("5", 1), ("6", 1), ("7", 1),
            ("escape", 1), ("f11", 1), ("alt+z", 1), ("ctrl+s", 2), ("ctrl+o", 2)]

    def key(self):
        r = self.rng
        name = r.choices([k for k, _ in self.KEYS], [w for _, w in self.KEYS])[0]
        held = r.random() < 0.15 and name not in ("ctrl+s", "ctrl+o")
        if held:
            # A key pressed while the stylus is held (or in its release frame) must not act.
            self.cmd("down %d %d" % self.world_point())
            self.frame(r.randint(1, 3))
        for _ in range(r.choice([1, 1, 1, 3])):  # now and then the same key again at once
            self.cmd("key " + name)
        if held and r.random() < 0.5:
            self.cmd("up")
            self.frame()
        elif held:
            self.frame()
            self.cmd("up")
        self.frame()
        if name in ("ctrl+s", "ctrl+o") and not held:
            self.picker(save=name == "ctrl+s")

    def tilt(self):
        r = self.rng
        if r.random() < 0.1:
            self.cmd("tilt %d %d" % (r.randint(-32768, 32767), r.randint(-32768, 32767)))
        else:
            self.cmd("tilt %d %d" % (r.randint(-1200, 1200), r.randint(-1200, 1200)))
        self.frame()

    def wait(self):
        self.frame(self.rng.randint(1, 40))

    def save_tab(self):
        """Press the save tab icon, slide to a button and lift there (or elsewhere)."""
        r = self.rng
        what = r.choices(["clear", "save", "load", "none", "row272"], [1, 5, 5, 1, 1])[0]
        pts = [(TAB_X["save"] + r.randint(-10, 10), TAB_Y + r.randint(-10, 10))]
        if what in ("clear", "save", "load"):
            k = ["clear", "save", "load"].index(what)
            pts.append((BUTTON_X[k] + r.randint(-10, 10), r.randint(273, 295)))
        elif what == "row272":
            pts.append((BUTTON_X[r.randrange(3)], 272))
        else:
            pts.append((r.randint(100, 239), r.randint(273, 319)))
        self.slide(pts, r.randint(1, 3))
        if what in ("save", "load"):
            self.picker(save=what == "save")

    def picker(self, save):
        """The modal picker: some page turns and misses, then a cell or cancel closes it."""
        r = self.rng
        self.frame()
        for _ in range(r.choice([0, 0, 1, 2, 4])):
            kind = r.random()
            if kind < 0.6:
                self.tap(*r.choice([PREV_PAGE, NEXT_PAGE]))
            else:
                # The gaps between cells and the page's margins choose nothing (kept below the
                # quit button, which would cancel).
                self.tap(r.choice([50, 96, 142, 188, 234, 4]), r.randint(30, 300))
        end = r.random()
        if end < 0.1:
            self.tap(*QUIT)                                  # cancel
        elif end < 0.15:
            self.cmd("key escape")                           # cancel from the keyboard
        elif save and end < 0.65:
            self.tap(*cell_point(r, 0))                      # "New File"
        else:
            self.tap(*cell_point(r, r.randrange(25)))        # a file, or an empty cell
        self.frame()

    # ---- the run -----------------------------------------------------------------------------
    def run(self):
        gestures = [
            (self.world_tap, 14), (self.world_drag, 14), (self.choose_tool, 8), (self.slide_menu, 3),
            (self.knob, 2), (self.buttons, 5), (self.key, 4), (self.tilt, 3), (self.wait, 4),
            (self.save_tab, 3),
            (self.burst, 1), (self.joint_burst, 1),
        ]
        funcs = [g for g, _ in gestures]
        weights = [w for _, w in gestures]
        self.frame()
        while self.left > 0:
            g = self.rng.choices(funcs, weights)[0]
            self.cmd("# " + g.__name__)
            g()
        return "\n".join(self.lines) + "\n"


def main(argv):
    if len(argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    try:
        frames, seed = int(argv[1]), int(argv[2])
    except ValueError:
        sys.stderr.write(__doc__)
        return 2
    if frames < 1:
        sys.stderr.write("soakgen.py: FRAMES must be at least 1\n")
        return 2
    text = Soak(frames, seed).run()
    if len(argv) == 4:
        with open(argv[3], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
