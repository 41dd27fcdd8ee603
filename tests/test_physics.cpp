// No body through a wall: fast throws of the smallest objects at static walls one and two pixels
// thick, at several angles, wedged bodies pushed by a fast one, and piles that fall asleep and are
// woken. Every frame, every dynamic body's centre must stay on the side of every wall it started
// on.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gui_test_world.h"

namespace {

const float kPi = 3.14159265f;

struct Wall {
    b2Vec2 c, u, n;  // centre, direction along it, normal (world units)
    float half;      // half length
};

class Tunnelling : public GuiWorld {
protected:
    std::vector<Wall> walls;

    // A static wall through (x, y) pixels, turned by deg degrees from level, thick pixels thick.
    void AddWall(float x, float y, float deg, float thick, float halflen = 300.0f) {
        const float a = deg * kPi / 180.0f;
        const int16_t slot = Phy_TakeSlot();
        ASSERT_GE(slot, 0);
        box_type& r = boxes[slot];
        r.state = 1;
        r.shape = 0;
        r.dynamic = 0;
        r.halfw = (int)halflen;
        r.halfh = 1;
        r.margin = 1000;
        // Half a pixel thick is below what the box tool makes, but a scene file can hold it.
        r.body = Phy_CreateBody(Box2D_Stuff.world, 0, x, y, a, slot);
        b2PolygonShape shape;
        shape.SetAsBox(halflen / 20.0f, thick / 2.0f / 20.0f);
        Phy_AddFixture(r.body, &shape, 1.0f);
        walls.push_back({b2Vec2(x / 20.0f, y / 20.0f), b2Vec2(std::cos(a), std::sin(a)),
                         b2Vec2(-std::sin(a), std::cos(a)), halflen / 20.0f});
    }

    // Which side of each wall a body's centre is on: +1, -1, or 0 beyond the wall's ends.
    std::string Sides(const b2Body* b) const {
        std::string s;
        for (const Wall& w : walls) {
            const b2Vec2 d = b->GetWorldCenter() - w.c;
            s += std::fabs(b2Dot(d, w.u)) >= w.half ? '0' : b2Dot(d, w.n) > 0 ? '+' : '-';
        }
        return s;
    }

    // Steps as the frame loop does (the sandbox's world and its event budget) for `frames` frames, with
    // `each` run before every step; fails when a dynamic body changes sides of a wall.
    template <typename F>
    void Play(int frames, const char* what, F each) {
        std::vector<b2Body*> bodies;
        std::vector<std::string> sides;
        for (int32_t i = 1; i < nboxes; i++)
            if (boxes[boxindex[i]].dynamic) {
                bodies.push_back(boxes[boxindex[i]].body);
                sides.push_back(Sides(bodies.back()));
            }
        for (int f = 0; f < frames; f++) {
            each(f);
            Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
            for (size_t k = 0; k < bodies.size(); k++) {
                const std::string now = Sides(bodies[k]);
                for (size_t w = 0; w < now.size(); w++) {
                    if (now[w] != '0' && sides[k][w] != '0' && now[w] != sides[k][w]) {
                        ADD_FAILURE() << what << ": body " << k << " passed wall " << w << " in frame " << f;
                        return;
                    }
                    sides[k][w] = now[w];  // leaving past an end and coming back is no crossing
                }
            }
        }
    }
    void Play(int frames, const char* what) {
        Play(frames, what, [](int) {});
    }

    static b2Body* Newest() { return boxes[boxindex[nboxes - 1]].body; }
    void AddSmallest(bool circle, float x, float y) {
        if (circle)
            Phy_CreateCircle(Box2D_Stuff.world, 1, x, y, 2.0f);  // the smallest circle (radius 2)
        else
            Phy_CreateBox(Box2D_Stuff.world, 1, x, y, 1.0f, 1.0f);  // the smallest box (2 x 2)
    }
    // The fastest throw the move tool gives: the body held from one side of the play area and the
    // stylus kept on the far side, released after n frames, for the n that gives the most speed.
    static float ToolThrowSpeed() {
        float best = 0.0f;
        for (int n = 1; n <= 30; n++) {
            InitWorld();
            Box2D_Stuff.world->SetGravity(b2Vec2(0.0f, 0.0f));
            Phy_CreateCircle(Box2D_Stuff.world, 1, 12.0f, 12.0f, 2.0f);
            UpdateAll(0);
            SetStylus(1, 1, 0, 12, 12);
            Gui_CheckMove();
            for (int i = 0; i < n; i++) {
                SetStylus(1, 0, 0, 239, 271);
                Gui_CheckMove();
                Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
            }
            SetStylus(0, 0, 1, 239, 271);
            Gui_CheckMove();
            best = std::fmax(best, boxes[boxindex[nboxes - 1]].body->GetLinearVelocity().Length());
        }
        Gui_DropMouseJoint();
        move.obj = -1;
        return best;
    }

    void Fresh() {
        SetUp();
        walls.clear();
        Box2D_Stuff.world->SetGravity(b2Vec2(0.0f, 10.0f));
    }
};

TEST_F(Tunnelling, FastThrowsAtThinWallsAtSeveralAngles) {
    const float tool = ToolThrowSpeed();
    EXPECT_GT(tool, 10.0f);  // metres a second: the throw crosses the screen in a second
    // The tool's fastest throw, and the most Box2D moves a body in one step (2 m).
    for (float speed : {tool, 2.0f * 30.0f})
        for (bool circle : {true, false})
            for (float thick : {1.0f, 2.0f})
                for (float wall : {0.0f, 37.0f, 90.0f})
                    for (float incidence : {0.0f, 30.0f, 60.0f, 80.0f}) {
                        Fresh();
                        AddWall(120, 140, wall, thick);
                        // Started 40 pixels before the wall, heading into it at the incidence
                        // angle from its normal.
                        const float a = wall * kPi / 180.0f, i = incidence * kPi / 180.0f;
                        const b2Vec2 n(-std::sin(a), std::cos(a)), u(std::cos(a), std::sin(a));
                        const b2Vec2 dir = -std::cos(i) * n + std::sin(i) * u;
                        AddSmallest(circle, 120.0f + 40.0f * n.x, 140.0f + 40.0f * n.y);
                        Newest()->SetLinearVelocity(speed * dir);
                        Newest()->SetAngularVelocity(circle ? 0.0f : 20.0f);
                        char what[128];
                        snprintf(what, sizeof what, "%s at %.1f m/s, wall %g px at %g deg, incidence %g deg",
                                 circle ? "circle" : "box", speed, thick, wall, incidence);
                        Play(45, what);
                    }
}

TEST_F(Tunnelling, ToolThrowsAndDragsIntoAThinWall) {
    // The stylus held beyond the wall pulls the body into it with the mouse joint's full force,
    // then lets go: a throw straight at the wall and two at an angle.
    for (bool circle : {true, false})
        for (float thick : {1.0f, 2.0f})
            for (int target_y : {40, 140, 240}) {
                Fresh();
                AddWall(180, 140, 90.0f, thick);
                AddSmallest(circle, 14, 140);
                UpdateAll(0);
                char what[96];
                snprintf(what, sizeof what, "%s dragged into a %g px wall towards y %d", circle ? "circle" : "box",
                         thick, target_y);
                b2Body* body = Newest();
                float reached = 0.0f;
                Play(60, what, [&](int f) {
                    reached = std::fmax(reached, body->GetPosition().x * 20.0f);
                    if (f == 0) {
                        Press(14, 140);
                    } else if (f < 30) {
                        Hold(230, target_y);
                    } else if (f == 30) {
                        Release();
                    } else {
                        Idle(230, target_y);
                    }
                    Gui_CheckMove();
                    if (!Stylus.held) move.obj = -1;
                });
                EXPECT_GT(reached, 180.0f - thick / 2.0f - 3.0f) << what << ": the body never reached the wall";
            }
}

TEST_F(Tunnelling, WedgedBodiesPushedByAFastOne) {
    // Small circles and boxes wedged in a V of two thin walls, with a heavy pile on them, then
    // hit by a fast circle thrown into the V.
    for (float thick : {1.0f, 2.0f})
        for (bool circle : {true, false})
            for (float angle : {0.0f, 45.0f}) {
                Fresh();
                // The V's arms meet at (120, 210).
                AddWall(76.7f, 185, 30.0f, thick, 50.0f);
                AddWall(163.3f, 185, -30.0f, thick, 50.0f);
                for (int k = 0; k < 12; k++) AddSmallest(circle, 110.0f + 4.0f * (k % 6), 150.0f - 4.0f * (k / 6));
                for (int k = 0; k < 6; k++) Phy_CreateBox(Box2D_Stuff.world, 1, 100.0f + 8.0f * k, 120.0f, 4.0f, 4.0f);
                Play(60, "settling");  // the pile wedges in and goes to sleep
                const float a = angle * kPi / 180.0f;
                Phy_CreateCircle(Box2D_Stuff.world, 1, 120.0f - 100.0f * std::sin(a), 40.0f, 10.0f);
                Newest()->SetLinearVelocity(60.0f * b2Vec2(std::sin(a), std::cos(a)));
                char what[96];
                snprintf(what, sizeof what, "%s wedged between %g px walls, hit at %g deg", circle ? "circles" : "boxes",
                         thick, angle);
                Play(60, what);
            }
}

TEST_F(Tunnelling, ClonesOnOneCentreBesideAThinWall) {
    // Objects cloned onto one centre push each other apart with the position correction alone
    // (no velocity): the pile stands against a thin wall it does not touch yet.
    for (bool circle : {true, false})
        for (float thick : {1.0f, 2.0f}) {
            Fresh();
            AddWall(120, 140, 90.0f, thick);
            for (int k = 0; k < 60; k++) {
                if (circle)
                    Phy_CreateCircle(Box2D_Stuff.world, 1, 108, 140, 10.0f);
                else
                    Phy_CreateBox(Box2D_Stuff.world, 1, 108, 140, 8.0f, 8.0f);
            }
            Play(60, circle ? "cloned circles" : "cloned boxes");
        }
}

TEST_F(Tunnelling, APileAsleepOnAThinWallWokenByAFallingBody) {
    // A pile asleep on a thin wall, woken by a falling body inside the solver.
    for (float thick : {1.0f, 2.0f}) {
        Fresh();
        AddWall(120, 200, 0.0f, thick, 100.0f);
        for (int k = 0; k < 10; k++) Phy_CreateBox(Box2D_Stuff.world, 1, 80.0f + 9.0f * k, 190.0f, 4.0f, 4.0f);
        int asleep = 0;
        Play(150, "falling asleep", [&](int) {
            asleep = 0;
            for (int32_t i = 1; i < nboxes; i++)
                asleep += boxes[boxindex[i]].dynamic && !boxes[boxindex[i]].body->IsAwake();
        });
        EXPECT_EQ(asleep, 10);
        Phy_CreateBox(Box2D_Stuff.world, 1, 120.0f, 60.0f, 20.0f, 8.0f);
        Newest()->SetLinearVelocity(b2Vec2(0.0f, 40.0f));
        Play(60, "woken by a falling box");
        for (int32_t i = 1; i < nboxes - 1; i++)
            if (boxes[boxindex[i]].dynamic) {
                EXPECT_LT(boxes[boxindex[i]].body->GetPosition().y * 20.0f, 200.0f - thick / 2.0f);
            }
    }
}

}  // namespace
