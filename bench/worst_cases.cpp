#include "worst_cases.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Boxes.h"
#include "gesture_script.h"
#include "heavy_scene.h"
#include "kel_host.h"
#include "kel_script.h"
#include "main.h"
#include "stress_scene.h"

namespace {

const double kPi = 3.14159265358979;
enum { kTableSize = 200, kSetupObjects = 5 };

// The left wall (a static 10 x 640 box centred on the screen's top left corner) turned with the
// angle tool to each of `angles` directions between straight down and 15 degrees below level,
// and after each turn cloned `per_angle` times across the play area with the clone tool. Returns
// the number of walls made.
int Walls(GestureScript& s, int angles, int per_angle, uint32_t seed) {
    Lcg rnd{seed};
    double dir = 90.0;  // the wall's visible half points straight down
    int made = 0;
    for (int k = 0; k < angles; k++) {
        const double target = 90.0 - 75.0 * k / (angles > 1 ? angles - 1 : 1);
        if (target != dir) {
            s.key("6");  // the angle tool
            const double a0 = dir * kPi / 180, a1 = target * kPi / 180;
            s.drag((int)std::lround(40 * std::cos(a0)), (int)std::lround(40 * std::sin(a0)),
                   (int)std::lround(40 * std::cos(a1)), (int)std::lround(40 * std::sin(a1)));
            dir = target;
        }
        s.key("3");  // the clone tool
        const double a = dir * kPi / 180;
        for (int j = 0; j < per_angle; j++) {
            // Pressed on the left wall (found before every clone, made later) near its centre,
            // where the angle tool's small error in direction moves it least, released where the
            // copy goes.
            const int d = 30 + 3 * (j % 8);
            s.drag((int)std::lround(d * std::cos(a)), (int)std::lround(d * std::sin(a)), rnd.next(10, 230),
                   rnd.next(10, 262));
            made++;
        }
    }
    return made;
}

// Circles with the circle tool (press at the centre, slide out to the radius) or boxes with the
// box tool (corner to corner) until the table holds `total` objects.
void Fill(GestureScript& s, int total, int have, bool circles, int lo, int hi, uint32_t seed) {
    Lcg rnd{seed};
    s.key(circles ? "2" : "1");
    for (; have < total; have++) {
        const int x = rnd.next(20, 220), y = rnd.next(20, 250), r = rnd.next(lo, hi);
        if (circles)
            s.drag(x, y, x + r, y);
        else
            s.drag(x - r, y - rnd.next(lo, hi) / 2, x + r, y + rnd.next(lo, hi) / 2);
    }
}

std::string WallsAndFill(int angles, int per_angle, bool circles, int lo, int hi, int objects, const char* tilt) {
    GestureScript s;
    s.line("frames 2");
    s.key("enter");  // paused while it is built
    const int walls = Walls(s, angles, per_angle, 7u + (uint32_t)angles);
    Fill(s, kSetupObjects + walls + objects > kTableSize ? kTableSize : kSetupObjects + walls + objects,
         kSetupObjects + walls, circles, lo, hi, 11u);
    if (tilt) s.text += tilt;
    s.key("enter");
    return s.text;
}

// One object drawn at (120, 130) and cloned onto its own centre until the table is full.
std::string Clones(bool circle, int size, const char* tilt) {
    GestureScript s;
    s.line("frames 2");
    s.key("enter");
    if (circle) {
        s.key("2");
        s.drag(120, 130, 120 + size, 130);
    } else {
        s.key("1");
        s.drag(120 - size, 130 - size / 2, 120 + size, 130 + size / 2);
    }
    s.key("3");
    for (int n = kSetupObjects + 1; n < kTableSize; n++) s.tap(120, 130);
    if (tilt) s.text += tilt;
    s.key("enter");
    return s.text;
}

// A full table drawn on a grid (boxes and circles, neighbours in a row overlapping by two
// pixels), 50 pins tapped on the overlaps of neighbours and 50 bars slid from one object to the
// one below: 200 objects and 100 joints.
std::string FullTable() {
    GestureScript s;
    s.line("frames 2");
    s.key("enter");
    enum { COLS = 13, ROWS = 15 };
    auto cx = [](int c) { return 14 + 16 * c; };
    auto cy = [](int r) { return 20 + 16 * r; };
    s.key("1");
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++)
            if ((r + c) % 3 != 0) s.drag(cx(c) - 9, cy(r) - 5, cx(c) + 9, cy(r) + 5);
    s.key("2");
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++)
            if ((r + c) % 3 == 0) s.drag(cx(c), cy(r), cx(c) + 9, cy(r));
    s.key("4");  // the joint tool
    int pins = 0, bars = 0;
    for (int r = 0; r < ROWS && pins < 50; r++)
        for (int c = 0; c + 1 < COLS && pins < 50; c += 2, pins++) s.tap(cx(c) + 8, cy(r));
    for (int r = 0; r + 1 < ROWS && bars < 50; r += 2)
        for (int c = 0; c < COLS && bars < 50; c++, bars++) s.drag(cx(c), cy(r), cx(c), cy(r + 1));
    s.key("enter");
    return s.text;
}

const char* const kZeroG = "tilt 0 0\n";
const char* const kUpG = "tilt 0 -600\n";
const char* const kSideG = "tilt 600 0\n";
const char* const kDownG = "tilt 0 600\n";

}  // namespace

std::vector<WorstCase> Worst_Cases(bool rows) {
    // The rows: each family's worst found (the states first reported slow, and the variants that
    // gave the slowest median or worst frame).
    std::vector<WorstCase> all = {
        {"walls96_circles", WallsAndFill(6, 16, true, 18, 34, 200, nullptr)},
        {"walls48_circles", WallsAndFill(6, 8, true, 18, 34, 140, nullptr)},
        {"walls60_circles", WallsAndFill(3, 20, true, 18, 34, 200, nullptr)},
        {"walls96_large_circles", WallsAndFill(6, 16, true, 34, 60, 200, nullptr)},
        {"walls96_boxes", WallsAndFill(6, 16, false, 4, 20, 200, nullptr)},
        {"heavy_fixture", ""},
        {"clones_circle60", Clones(true, 60, nullptr)},
        {"clones_circle30_zero_g", Clones(true, 30, kZeroG)},
        {"clones_box40", Clones(false, 40, nullptr)},
        {"full_table_joints", FullTable()},
        // Jams: bodies pressed into each other and into static ones from the first step.
        {"jam_cup_clones5", Jam_Cup(5, kDownG)},
        {"jam_grid_circles50", Jam_Grid(true, 50, kDownG)},
        {"jam_grid_boxes30", Jam_Grid(false, 30, kDownG)},
    };
    if (rows) return all;
    // The rest of the search: sizes, counts, angles and gravity.
    const std::vector<WorstCase> more = {
        {"walls96_small_circles", WallsAndFill(6, 16, true, 2, 8, 200, nullptr)},
        {"walls96_mid_circles", WallsAndFill(6, 16, true, 8, 18, 200, nullptr)},
        {"walls96_circles_zero_g", WallsAndFill(6, 16, true, 18, 34, 200, kZeroG)},
        {"walls96_circles_up_g", WallsAndFill(6, 16, true, 18, 34, 200, kUpG)},
        {"walls96_circles_side_g", WallsAndFill(6, 16, true, 18, 34, 200, kSideG)},
        {"walls144_circles", WallsAndFill(9, 16, true, 18, 34, 200, nullptr)},
        {"walls96_small_boxes", WallsAndFill(6, 16, false, 2, 6, 200, nullptr)},
        {"clones_circle30", Clones(true, 30, nullptr)},
        {"clones_circle10", Clones(true, 10, nullptr)},
        {"clones_box20", Clones(false, 20, nullptr)},
        {"jam_cup_clones4_up_g", Jam_Cup(4, "tilt 0 -1200\n")},
        {"jam_grid_circles30_zero_g", Jam_Grid(true, 30, kZeroG)},
    };
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

bool Worst_Build(const WorstCase& c) {
    if (c.script.empty()) {
        Heavy_LoadScene();
        return true;
    }
    Stress_FreshWorld();
    char err[256];
    if (!kel_script_parse(c.script.c_str(), err, sizeof err)) {
        fprintf(stderr, "%s: %s\n", c.name.c_str(), err);
        return false;
    }
    // The script's end asks for the quit, as it does in the program.
    for (int guard = 0; !kel_quitrequest && guard < 100000; guard++) RunFrame();
    const bool ended = kel_quitrequest != 0;
    kel_quitrequest = 0;
    kel_script_free();
    if (!ended) fprintf(stderr, "%s: the script did not end\n", c.name.c_str());
    return ended;
}

namespace {

double ThreadMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

void MedianAndWorst(std::vector<double> t, double* median, double* worst) {
    std::sort(t.begin(), t.end());
    *median = t[t.size() / 2];
    *worst = t.back();
}

}  // namespace

WorstTimes Worst_RunFrames(int frames, int* over_budget) {
    std::vector<double> cpu((size_t)frames), wall((size_t)frames);
    double sum = 0;
    for (int i = 0; i < frames; i++) {
        const auto w0 = std::chrono::steady_clock::now();
        const double c0 = ThreadMs();
        RunFrame();
        cpu[(size_t)i] = ThreadMs() - c0;
        wall[(size_t)i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
        sum += cpu[(size_t)i];
#ifndef TILT_BOX2D_REF  // the unpatched Box2D of the equivalence check has no budget
        if (over_budget) *over_budget += Box2D_Stuff.world->GetTOIBudgetReached();
#else
        (void)over_budget;
#endif
    }
    WorstTimes r;
    MedianAndWorst(cpu, &r.median_ms, &r.worst_ms);
    MedianAndWorst(wall, &r.wall_median_ms, &r.wall_worst_ms);
    r.mean_ms = sum / frames;
    return r;
}
