// The states whose steps go past the world's time-of-impact event budget, built with the real
// tools from gesture scripts: piles pressed by a strong sideways tilt against a thin static post
// that stops a few pixels above the floor, circles cloned onto one point beside such a wall, a
// closed static cup jammed with clones, a grid of large circles and a heap of overlapping boxes.
// Each runs twice from the same build, with the sandbox's budget and with Box2D's own pass (no
// budget); wherever Box2D's own keeps every body out (no centre across the wall or out of the
// cup, none inside a static body, none out of the world, no column of clones), the budget must
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Boxes.h"
#include "gesture_script.h"
#include "kel_host.h"
#include "kel_script.h"
#include "main.h"
#include "stress_scene.h"

namespace {

// Script text of gestures; every gesture step is one frame, as a hand on the screen gives.
struct Script {
    std::string text = "frames 2\nkey enter\n";  // paused while it is built
    void line(const std::string& s) { text += s + "\n"; }
    void key(const char* name) { line(std::string("key ") + name + "\nframes 1"); }
    void drag(int x0, int y0, int x1, int y1) {
        line("down " + std::to_string(x0) + " " + std::to_string(y0) + "\nframes 1");
        line("move " + std::to_string(x1) + " " + std::to_string(y1) + "\nframes 1");
        line("up\nframes 1");
    }
    void tap(int x, int y) { drag(x, y, x, y); }
    // The plot tools' option between dynamic and static objects.
    void toggle_static() { tap(96, 308); }
    // A static box drawn with the box tool, corner to corner.
    void wall(int x0, int y0, int x1, int y1) {
        key("1");
        toggle_static();
        drag(x0, y0, x1, y1);
        toggle_static();
    }
    void play(const char* tilt) {
        line(std::string("tilt ") + tilt);
        key("enter");
    }
};

// The floor's top and the play area inside the world's walls, in pixels.
const float kFloor = 260.0f, kLeft = 5.0f, kRight = 230.0f, kTop = 5.0f;

enum Kind { kPost, kClones, kCup, kOpen };

struct Case {
    std::string name;
    std::string script;
    Kind kind;
    int frames;
    float post_x = 0;                                      // kPost, kClones: the post's centre line
    float cup_x0 = 0, cup_y0 = 0, cup_x1 = 0, cup_y1 = 0;  // kCup: its inside
    int clones = 0, radius = 0;                            // kClones
};

// A post `width` px wide from the top wall to `gap` px above the floor, a pile of `count` circles
// (or boxes) left of it, then the tilt.
Case Post(int width, int gap, bool circles, int lo, int hi, int count, const char* tilt, int frames) {
    Script s;
    const int x = 140;
    s.wall(x - width / 2, 3, x + (width + 1) / 2, (int)kFloor - gap);
    Lcg rnd{(uint32_t)(width * 31 + gap * 7 + count)};
    s.key(circles ? "2" : "1");
    for (int k = 0; k < count; k++) {
        const int r = rnd.next(lo, hi);
        const int cx = rnd.next(8 + r, x - width / 2 - r - 2), cy = rnd.next(20, (int)kFloor - r - 2);
        if (circles)
            s.drag(cx, cy, cx + r, cy);
        else
            s.drag(cx - r, cy - r, cx + r, cy + r);
    }
    s.play(tilt);
    char name[96];
    snprintf(name, sizeof name, "post %d px wide %d px up, %d %s %d-%d, tilt %s", width, gap, count,
             circles ? "circles" : "boxes", lo, hi, tilt);
    Case c{name, s.text, kPost, frames};
    c.post_x = (float)x;
    return c;
}

// A circle of radius r beside a 4 px wall that stops 6 px above the floor, cloned onto its own
// centre `clones` times.
Case Clones(int r, int clones, const char* tilt, int frames) {
    Script s;
    const int x = 140;
    s.wall(x - 2, 3, x + 2, (int)kFloor - 6);
    s.key("2");
    const int cx = x - 2 - r - 1, cy = 200;
    s.drag(cx, cy, cx + r, cy);
    s.key("3");
    for (int k = 0; k < clones; k++) s.tap(cx, cy);
    s.play(tilt);
    char name[96];
    snprintf(name, sizeof name, "%d clones of radius %d beside a wall, tilt %s", clones, r, tilt);
    Case c{name, s.text, kClones, frames};
    c.post_x = (float)x;
    c.clones = clones;
    c.radius = r;
    return c;
}

// The closed static cup of the worst-case jams, jammed with clones of radius r.
Case Cup(int r, const char* tilt, int frames) {
    char name[96];
    snprintf(name, sizeof name, "cup jammed with clones of radius %d, tilt %s", r, tilt);
    Case c{name, Jam_Cup(r, ("tilt " + std::string(tilt) + "\n").c_str()), kCup, frames};
    c.cup_x0 = 66, c.cup_y0 = 126, c.cup_x1 = 174, c.cup_y1 = 214;
    return c;
}

// The grid of the worst-case jams: 195 circles of radius r, or boxes of random sizes, all
// overlapping.
Case Grid(bool circles, int r, const char* tilt, int frames) {
    char name[96];
    snprintf(name, sizeof name, "195 %s %d on a grid, tilt %s", circles ? "circles of radius" : "boxes up to", r,
             tilt);
    return Case{name, Jam_Grid(circles, r, ("tilt " + std::string(tilt) + "\n").c_str()), kOpen, frames};
}

bool Build(const Case& c) {
    Stress_FreshWorld();
    char err[256];
    if (!kel_script_parse(c.script.c_str(), err, sizeof err)) {
        ADD_FAILURE() << c.name << ": " << err;
        return false;
    }
    for (int guard = 0; !kel_quitrequest && guard < 100000; guard++) RunFrame();
    const bool ended = kel_quitrequest != 0;
    kel_quitrequest = 0;
    kel_script_free();
    EXPECT_TRUE(ended) << c.name << ": the script did not end";
    return ended;
}

struct Outcome {
    int objects = 0;     // dynamic objects built
    int crossed = 0;     // bodies whose centre went to the post's other side, or out of the cup
    int inside = 0;      // bodies whose centre was inside a static body at the end of a frame
    int lost = 0;        // bodies out of the play area or removed
    float highest = 0;   // the highest centre at the end (pixels from the top)
    int frozen = 0;      // awake bodies that did not move at all in the last frames
    int over = 0;        // steps past the budget
    int most = 0;        // most events in a step
    double ms = 0;       // time of the frames
    std::vector<b2Vec2> end;  // centres at the end, by object slot
};

bool Outside(const b2Vec2& p) { return !(p.x > kLeft && p.x < kRight && p.y > kTop && p.y < kFloor); }

Outcome Play(const Case& c, int budget) {
    Outcome o;
    if (!Build(c)) return o;
    b2World* world = Box2D_Stuff.world;
    world->SetTOIEventBudget(budget);
    std::vector<b2Body*> bodies;
    for (b2Body* b = world->GetBodyList(); b; b = b->GetNext())
        if (b->GetType() == b2_dynamicBody) bodies.push_back(b);
    o.objects = (int)bodies.size();
    auto side = [&](const b2Vec2& p) {
        if (c.kind == kPost || c.kind == kClones) return p.x < c.post_x ? 0 : 1;
        if (c.kind == kCup) return p.x > c.cup_x0 && p.x < c.cup_x1 && p.y > c.cup_y0 && p.y < c.cup_y1 ? 0 : 1;
        return 0;
    };
    std::vector<int> start, crossed(bodies.size()), inside(bodies.size()), lost(bodies.size());
    std::vector<b2Vec2> last(bodies.size());
    std::vector<int> still(bodies.size());
    for (b2Body* b : bodies) start.push_back(side(20.0f * b->GetWorldCenter()));
    const int before = nboxes;
    for (int f = 0; f < c.frames; f++) {
        const auto t0 = std::chrono::steady_clock::now();
        RunFrame();
        o.ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        o.over += world->GetTOIBudgetReached();
        o.most = std::max(o.most, world->GetTOIEventCount());
        if (nboxes != before) {
            o.lost += before - nboxes;  // removed as no longer finite
            return o;
        }
        for (size_t k = 0; k < bodies.size(); k++) {
            const b2Vec2 centre = bodies[k]->GetWorldCenter();
            const b2Vec2 p = 20.0f * centre;
            crossed[k] |= side(p) != start[k];
            lost[k] |= Outside(p);
            for (b2Body* s = world->GetBodyList(); s; s = s->GetNext())
                if (s->GetType() == b2_staticBody)
                    for (b2Fixture* fx = s->GetFixtureList(); fx; fx = fx->GetNext()) inside[k] |= fx->TestPoint(centre);
            still[k] = f > 0 && bodies[k]->IsAwake() && centre.x == last[k].x && centre.y == last[k].y ? still[k] + 1 : 0;
            last[k] = centre;
        }
    }
    o.highest = kFloor;
    o.end.assign(MAX_BOXES, b2Vec2(0, 0));
    for (size_t k = 0; k < bodies.size(); k++) {
        o.crossed += crossed[k];
        o.inside += inside[k];
        o.lost += lost[k];
        o.frozen += still[k] >= 5;
        const b2Vec2 p = 20.0f * bodies[k]->GetWorldCenter();
        o.highest = std::fmin(o.highest, p.y);
        o.end[bodies[k]->GetUserData().pointer] = p;
    }
    return o;
}

std::vector<Case> Cases() {
    return {
        Post(4, 6, true, 5, 9, 60, "6000 600", 20),
        Post(2, 7, true, 4, 8, 100, "6000 0", 20),
        Post(4, 7, false, 4, 8, 60, "6000 600", 20),
        Post(6, 6, true, 8, 12, 40, "3000 1200", 20),
        Clones(10, 60, "0 600", 20),
        Clones(12, 60, "0 600", 20),
        Clones(10, 20, "0 600", 40),
        Clones(12, 20, "600 600", 40),
        Cup(5, "0 600", 15),
        Cup(4, "0 -1200", 15),
        Grid(true, 50, "0 600", 10),
        Grid(true, 30, "0 0", 10),
        Grid(false, 30, "0 600", 10),
    };
}

// One line of the figures the table asserts on (TILT_BUDGET_REPORT=1), for the measurements.
void Report(const char* what, const Outcome& o, const Outcome& own, const Case& c) {
    double d = 0;
    for (size_t k = 0; k < own.end.size() && k < o.end.size(); k++) d += b2Distance(own.end[k], o.end[k]);
    printf("   %-6s x%-3d in%-3d lost%-3d top%-4.0f frozen%-3d over%3d/%-3d most%5d off %5.1f px %7.1f ms/frame\n", what,
           o.crossed, o.inside, o.lost, o.highest, o.frozen, o.over, c.frames, o.most, d / std::max(o.objects, 1),
           o.ms / c.frames);
}

TEST(TOIBudget, BodiesKeptOutPastTheBudgetWhereBox2DsOwnPassKeepsThem) {
    Stress_InitSandbox();
    const bool report = getenv("TILT_BUDGET_REPORT") != nullptr;
    for (const Case& c : Cases()) {
        const Outcome own = Play(c, -1);
        if (report) printf("%s\n", c.name.c_str()), Report("own", own, own, c);
        for (int budget : {kTOIEventBudget, 0, 20}) {
            const Outcome held = Play(c, budget);
            if (report) Report(std::to_string(budget).c_str(), held, own, c);
            EXPECT_GT(held.objects, 10) << c.name;
            if (held.over == 0) {
                EXPECT_EQ(held.end, own.end) << c.name << ": budget " << budget;
                continue;
            }
            if (own.crossed == 0) {
                EXPECT_EQ(held.crossed, 0) << c.name << ": budget " << budget;
            }
            if (own.inside == 0) {
                EXPECT_EQ(held.inside, 0) << c.name << ": budget " << budget;
            }
            if (own.lost == 0) {
                EXPECT_EQ(held.lost, 0) << c.name << ": budget " << budget;
            }
            if (own.frozen == 0) {
                EXPECT_EQ(held.frozen, 0) << c.name << ": budget " << budget;
            }
            // A column of the clones would stand 2r each from the floor: no heap reaches half as high.
            if (c.kind == kClones) {
                EXPECT_GT(held.highest, kFloor - c.clones * c.radius) << c.name << ": budget " << budget;
            }
        }
    }
}

}  // namespace
