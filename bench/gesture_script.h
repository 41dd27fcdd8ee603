// Scripts of stylus gestures and keys (the script commands of --script) that build states with the
// real tools, shared by the worst-case states (worst_cases.cpp) and the tests that build the same
// jams (tests/test_toi_budget.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Script text of gestures; every gesture step is one frame, as a hand on the screen gives.
struct GestureScript {
    std::string text;
    void line(const char* fmt, int a = 0, int b = 0) {
        char buf[64];
        snprintf(buf, sizeof buf, fmt, a, b);
        text += buf;
        text += '\n';
    }
    void key(const char* name) {
        text += "key ";
        text += name;
        text += "\nframes 1\n";
    }
    void tap(int x, int y) {
        line("down %d %d", x, y);
        line("frames 1");
        line("up");
        line("frames 1");
    }
    void drag(int x0, int y0, int x1, int y1) {
        line("down %d %d", x0, y0);
        line("frames 1");
        line("move %d %d", x1, y1);
        line("frames 1");
        line("up");
        line("frames 1");
    }
    // A static box drawn with the box tool, corner to corner: the plot tools' option beside the
    // tool buttons switches new objects to static for it and back.
    void static_box(int x0, int y0, int x1, int y1) {
        key("1");
        tap(96, 308);
        drag(x0, y0, x1, y1);
        tap(96, 308);
    }
};

// A small deterministic generator for positions and sizes.
struct Lcg {
    uint32_t s;
    int next(int lo, int hi) {
        s = s * 1664525u + 1013904223u;
        return lo + (int)((s >> 8) % (uint32_t)(hi - lo + 1));
    }
};

// Jams: bodies pressed into each other and into static ones from the first step. Each script
// starts from the program's start state, pauses the world while it is built, adds `tilt` (a
// script line such as "tilt 0 600\n", or nothing) and ends by setting the world playing.

// A closed static cup (four walls 6 px thick meeting at the corners, inside 108 x 88 px, from
// (66, 126) to (174, 214)) and a circle of radius r at its centre, cloned onto that point until
// the table is full: the set-up's five boxes, the four walls and 191 circles.
inline std::string Jam_Cup(int r, const char* tilt) {
    GestureScript s;
    s.line("frames 2");
    s.key("enter");
    s.static_box(60, 120, 66, 220);
    s.static_box(174, 120, 180, 220);
    s.static_box(60, 214, 180, 220);
    s.static_box(60, 120, 180, 126);
    s.key("2");
    s.drag(120, 170, 120 + r, 170);
    s.key("3");
    for (int n = 10; n < 200; n++) s.tap(120, 170);
    if (tilt) s.text += tilt;
    s.key("enter");
    return s.text;
}

// 195 objects drawn on a grid 17 x 16 px apart, each overlapping its neighbours: circles of radius
// r, or boxes of random half sizes r/2 to r.
inline std::string Jam_Grid(bool circles, int r, const char* tilt) {
    GestureScript s;
    s.line("frames 2");
    s.key("enter");
    s.key(circles ? "2" : "1");
    Lcg rnd{(uint32_t)r};
    for (int row = 0; row < 15; row++)
        for (int col = 0; col < 13; col++) {
            const int x = 14 + 17 * col, y = 20 + 16 * row;
            if (circles) {
                s.drag(x, y, x + r, y);
            } else {
                const int w = rnd.next(r / 2, r), h = rnd.next(r / 2, r);
                s.drag(x - w, y - h, x + w, y + h);
            }
        }
    if (tilt) s.text += tilt;
    s.key("enter");
    return s.text;
}
