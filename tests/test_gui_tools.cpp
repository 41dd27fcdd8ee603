// The editing tools as gestures drive them: picking, box, circle, clone, move (paused, running,
// thrown), angle, delete (pins first) and the joint tool's pins and bars.
#include <cmath>

#include "gui_test_world.h"

namespace {

// The helpers play a gesture as a series of frames: the stylus state is set first, then the tool
// is called once for it. Apart from Step, nothing here advances the physics, so in most gestures a
// body moves only if the tool itself moves it.
class Tools : public GuiWorld {
protected:
    using Tool = void (*)();
    // One frame of a tool, then what the dispatcher does once the stylus is up.
    static void Run(Tool tool) {
        tool();
        if (!Stylus.held) move.obj = -1;
    }
    // Two frames, pressed and released at the same point. The second one matters because tools
    // such as the pin finish their work on the release.
    static void Tap(Tool tool, int x, int y) {
        Press(x, y);
        Run(tool);
        Release();
        Run(tool);
    }
    // Three frames: pressed at the start, held at the end point, then released there. The tool
    // sees one jump and no points in between, so an object lying on the way is not touched.
    static void Slide(Tool tool, int x0, int y0, int x1, int y1) {
        Press(x0, y0);
        Run(tool);
        Hold(x1, y1);
        Run(tool);
        Release();
        Run(tool);
    }
    static int WorldJoints() { return Box2D_Stuff.world->GetJointCount(); }
    static b2Body* Body(int16_t obj) { return boxes[obj].body; }
    // Object numbers index boxes directly, while boxindex lists the numbers in play, so the last
    // listed entry is the latest one made. The reference stays with that entry; call again after
    // creating another object.
    static const box_type& Newest() { return boxes[boxindex[nboxes - 1]]; }
    // Each round advances the world by a thirtieth of a second, so 30 rounds are one second.
    // UpdateAll follows every step because the tests read positions from the object table as well
    // as from the bodies.
    static void Step(int n) {
        for (int i = 0; i < n; i++) {
            Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
            UpdateAll(0);
        }
    }
};

// A stylus position in pixels, and 1 or 0 for whether the object has to contain it.
struct PointCase {
    int x, y, inside;
};

TEST_F(Tools, PointInObjectCircleRimOutsideBoxEdgeInside) {
    const int16_t circle = AddCircle(1, 100, 100, 10);
    // The rim itself is outside: (107, 107) gives 49 + 49 = 98, less than the squared radius 100,
    // and counts as inside, but (108, 106) gives 64 + 36 = 100 and does not.
    const PointCase on_circle[] = {
        {100, 100, 1}, {109, 100, 1}, {110, 100, 0}, {100, 90, 0}, {107, 107, 1}, {108, 106, 0},
    };
    for (const PointCase& c : on_circle)
        EXPECT_EQ(Gui_PointInObject(circle, c.x, c.y), c.inside) << c.x << "," << c.y;

    const int16_t box = AddBox(1, 100, 150, 10, 5);  // spans x 90..110, y 145..155
    const PointCase on_box[] = {
        {100, 150, 1}, {90, 150, 1}, {110, 155, 1}, {90, 145, 1}, {89, 150, 0}, {111, 150, 0}, {100, 156, 0},
        {100, 144, 0},
    };
    for (const PointCase& c : on_box) EXPECT_EQ(Gui_PointInObject(box, c.x, c.y), c.inside) << c.x << "," << c.y;

    // Angles in the table run 512 to a full turn, so 64 is 45 degrees. The half diagonal is about
    // 14.1: (173, 100) is 13 from the centre and inside, (176, 100) is 16 away and outside, and
    // (170, 110), a corner of the unturned box, is now outside as well.
    const int16_t turned = AddBox(1, 160, 100, 10, 10, 64);  // an eighth of a turn: a diamond
    const PointCase on_turned[] = {{160, 100, 1}, {173, 100, 1}, {160, 87, 1}, {170, 110, 0}, {176, 100, 0}};
    for (const PointCase& c : on_turned)
        EXPECT_EQ(Gui_PointInObject(turned, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST_F(Tools, GetTouchedTakesTheEarliestAndNeverTheAnchor) {
    // The box covers x 80 to 120 and the circle x 90 to 130. At x 110 both are hit and the one
    // listed earlier wins; at x 125 just the circle is left.
    const int16_t first = AddBox(1, 100, 100, 20, 20);
    AddCircle(1, 110, 100, 20);
    Idle(110, 100);
    EXPECT_EQ(GetTouched(), first);
    Idle(125, 100);
    EXPECT_EQ(GetTouched(), boxindex[nboxes - 1]);
    Idle(200, 200);
    EXPECT_EQ(GetTouched(), -1);

    Idle(241, 320);  // the anchor object's own position
    // The point test does accept this position, which shows that GetTouched leaves out the first
    // list entry and does not simply miss it.
    EXPECT_TRUE(Gui_PointInObject(boxindex[0], 241, 320));
    EXPECT_EQ(GetTouched(), -1);

    // With the count cut to 1 the list holds just the anchor, so the box at (100, 100) must not be
    // found either. The count is put back so that the objects are listed again.
    const int32_t all = nboxes;
    nboxes = 1;
    Idle(100, 100);
    EXPECT_EQ(GetTouched(), -1);
    nboxes = all;
}

// The two ends of a drag, then the expected centre and half sizes, all in whole pixels.
struct BoxDrag {
    int x0, y0, x1, y1;
    int x, y, halfw, halfh;
};

TEST_F(Tools, BoxToolSpansTheDragWithIntegerHalves) {
    // Halves are cut to integers and raised to at least 1. From (51, 100) to (100, 151) the width
    // 49 gives 24, the height 51 gives 25, and the centre is 151 / 2 = 75 and 251 / 2 = 125. In
    // the last case the width 1 would give 0 and becomes 1.
    const BoxDrag cases[] = {
        {50, 100, 150, 200, 100, 150, 50, 50},
        {150, 200, 50, 100, 100, 150, 50, 50},  // bottom right to top left
        {100, 100, 100, 100, 100, 100, 1, 1},   // a tap: the 2 x 2 box
        {51, 100, 100, 151, 75, 125, 24, 25},
        {60, 80, 61, 120, 60, 100, 1, 20},
    };
    for (const BoxDrag& c : cases) {
        if (c.x0 == c.x1 && c.y0 == c.y1)
            Tap(Gui_PlotBox, c.x0, c.y0);
        else
            Slide(Gui_PlotBox, c.x0, c.y0, c.x1, c.y1);
        const box_type& r = Newest();
        // The value 2 means that a tool has taken the gesture, and it is still set after the
        // release frame.
        EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
        EXPECT_EQ(r.shape, 0);
        EXPECT_EQ(r.dynamic, 1);
        EXPECT_EQ(r.x, c.x) << c.x0 << "," << c.y0;
        EXPECT_EQ(r.y, c.y) << c.x0 << "," << c.y0;
        EXPECT_EQ(r.halfw, c.halfw) << c.x0 << "," << c.y0;
        EXPECT_EQ(r.halfh, c.halfh) << c.x0 << "," << c.y0;
        EXPECT_EQ(r.angle, 0);
    }
}

TEST_F(Tools, StaticOptionAppliesToNewBoxesAndCircles) {
    // The option is read when an object is made, so it has to be set before the gesture. Both the
    // table's flag and the body's type are checked, since the two have to agree.
    Box2D_Stuff.new_dynamic = 0;
    Slide(Gui_PlotBox, 50, 50, 90, 70);
    EXPECT_EQ(Newest().dynamic, 0);
    EXPECT_EQ(Newest().body->GetType(), b2_staticBody);
    Slide(Gui_PlotCircle, 150, 150, 160, 150);
    EXPECT_EQ(Newest().dynamic, 0);
    EXPECT_EQ(Newest().body->GetType(), b2_staticBody);
}

struct CircleDrag {
    int dx, dy, radius;
};

TEST_F(Tools, CircleToolRadiusIsTheTruncatedDistance) {
    // The press point is the centre and the radius is at least 2. A drag of (5, 5) is 7.07 long
    // and gives 7; (1, 1) is 1.41 long, is cut to 1 and then raised to 2.
    const CircleDrag cases[] = {{3, 4, 5}, {1, 1, 2}, {0, 0, 2}, {-6, -8, 10}, {10, 0, 10}, {5, 5, 7}};
    for (const CircleDrag& c : cases) {
        Slide(Gui_PlotCircle, 120, 120, 120 + c.dx, 120 + c.dy);
        const box_type& r = Newest();
        EXPECT_EQ(r.shape, 1);
        EXPECT_EQ(r.x, 120);
        EXPECT_EQ(r.y, 120);
        EXPECT_EQ(r.halfw, c.radius) << c.dx << "," << c.dy;
    }
}

TEST_F(Tools, FullObjectTableRefusesNewObjects) {
    while (nboxes < MAX_BOXES) Phy_CreateBox(Box2D_Stuff.world, 1, 120.0f, 100.0f, 2.0f, 2.0f);
    // Counted once the table is full: a tool that made its body before finding no free entry would
    // leave nboxes right but raise this number.
    const int bodies = Box2D_Stuff.world->GetBodyCount();
    Slide(Gui_PlotBox, 50, 50, 90, 70);
    Tap(Gui_PlotCircle, 150, 150);
    UpdateAll(0);
    // The press lands on the pile of boxes at (120, 100), so the clone tool has an object to copy
    // and it is the full table that stops it.
    Slide(Gui_PlotClone, 120, 100, 60, 60);
    EXPECT_EQ(nboxes, MAX_BOXES);
    EXPECT_EQ(Box2D_Stuff.world->GetBodyCount(), bodies);
}

TEST_F(Tools, CloneCopiesShapeFlagSizeAndAngle) {
    const int16_t src = AddBox(0, 100, 100, 20, 5, 128);
    const int32_t angle = boxes[src].angle;
    // Set to the opposite of the static source, so a clone that took the option in place of the
    // source's flag would show up.
    Box2D_Stuff.new_dynamic = 1;  // clones keep the source's flag
    Slide(Gui_PlotClone, 100, 100, 160, 60);
    const box_type& copy = Newest();
    // Had no copy been made, the newest entry would be the source itself and several of the checks
    // below would pass on it.
    EXPECT_NE(boxindex[nboxes - 1], src);
    EXPECT_EQ(copy.shape, 0);
    EXPECT_EQ(copy.dynamic, 0);
    EXPECT_EQ(copy.x, 160);
    EXPECT_EQ(copy.y, 60);
    EXPECT_EQ(copy.halfw, 20);
    EXPECT_EQ(copy.halfh, 5);
    EXPECT_EQ(copy.angle, angle);
    // The table holds whole angle units of about 0.0123 radians, so an angle that has passed
    // through it can differ slightly from the body's.
    EXPECT_NEAR(copy.body->GetAngle(), Body(src)->GetAngle(), 0.02);
    EXPECT_EQ(boxes[src].x, 100);

    const int16_t ball = AddCircle(1, 60, 150, 12);
    // For a circle halfw holds the radius, so the copy must carry over 12 there.
    Slide(Gui_PlotClone, 60, 150, 180, 150);
    EXPECT_EQ(Newest().shape, 1);
    EXPECT_EQ(Newest().halfw, 12);
    EXPECT_EQ(Newest().x, 180);
    EXPECT_NE(boxindex[nboxes - 1], ball);
}

TEST_F(Tools, CloneTakesAnObjectReachedBySlidingAndNeedsOne) {
    AddBox(1, 100, 100, 10, 10);
    const int32_t before = nboxes;
    Slide(Gui_PlotClone, 180, 180, 190, 190);  // never on an object
    EXPECT_EQ(nboxes, before);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 0);

    // The press finds nothing, yet the gesture stays open: the object is picked on the later held
    // frame that reaches it, and the copy goes to the release point.
    Press(180, 180);
    Run(Gui_PlotClone);
    EXPECT_EQ(move.obj, -1);
    Hold(100, 100);
    Run(Gui_PlotClone);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
    Hold(150, 60);
    Run(Gui_PlotClone);
    Release();
    Run(Gui_PlotClone);
    EXPECT_EQ(nboxes, before + 1);
    EXPECT_EQ(Newest().x, 150);
}

TEST_F(Tools, MoveInAPausedWorldFollowsTheStylusWithoutVelocity) {
    Box2D_Stuff.running = 0;
    const int16_t box = AddBox(1, 100, 100, 10, 10);
    // The grab is 5 right of and 2 below the centre, and that offset is kept. With the stylus at
    // (125, 112) the centre goes to (120, 110), which at 20 pixels to a world unit is (6.0, 5.5).
    Press(105, 102);
    Run(Gui_CheckMove);
    EXPECT_EQ(m_mouseJoint, nullptr);
    EXPECT_EQ(move.obj, box);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
    Hold(125, 112);
    Run(Gui_CheckMove);
    EXPECT_FLOAT_EQ(Body(box)->GetPosition().x, 6.0f);
    EXPECT_FLOAT_EQ(Body(box)->GetPosition().y, 5.5f);
    EXPECT_EQ(Body(box)->GetLinearVelocity().Length(), 0.0f);
    Release();
    Run(Gui_CheckMove);
    EXPECT_EQ(move.obj, -1);
    EXPECT_EQ(Body(box)->GetLinearVelocity().Length(), 0.0f);
    EXPECT_EQ(WorldJoints(), 0);
}

TEST_F(Tools, MoveStaticObjectFollowsExactlyInARunningWorld) {
    const int16_t box = AddBox(0, 100, 100, 10, 10);
    // A joint cannot pull a static body, so even in a running world the tool places it directly:
    // (60, 140) pixels becomes (3.0, 7.0).
    Slide(Gui_CheckMove, 100, 100, 60, 140);
    EXPECT_EQ(m_mouseJoint, nullptr);
    EXPECT_FLOAT_EQ(Body(box)->GetPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(Body(box)->GetPosition().y, 7.0f);
}

TEST_F(Tools, MoveInARunningWorldDragsWithAMouseJointAndThrowsAtHalfSpeed) {
    const int16_t box = AddBox(1, 100, 100, 10, 10);
    Press(100, 100);
    Run(Gui_CheckMove);
    ASSERT_NE(m_mouseJoint, nullptr);
    EXPECT_EQ(WorldJoints(), 1);
    // The anchor object's body serves as the fixed side of the mouse joint, and the dragged body
    // is the other side.
    EXPECT_EQ(m_mouseJoint->GetBodyA(), boxes[boxindex[0]].body);
    EXPECT_EQ(m_mouseJoint->GetBodyB(), Body(box));
    // The force limit grows with the mass, so heavy and light objects can be pulled with the same
    // acceleration.
    EXPECT_FLOAT_EQ(m_mouseJoint->GetMaxForce(), 200.0f * Body(box)->GetMass());
    // Each frame moves the stylus 5 pixels, runs the tool and then steps the world, so the joint
    // has its new target before the solver uses it. The last target is x 150, or 7.5 units.
    for (int i = 1; i <= 10; i++) {
        Hold(100 + 5 * i, 100);
        Run(Gui_CheckMove);
        Step(1);
    }
    EXPECT_FLOAT_EQ(m_mouseJoint->GetTarget().x, 7.5f);
    EXPECT_GT(boxes[box].x, 120);  // pulled towards the stylus
    // Copied by value before the release, because the tool changes the body's velocity on that
    // frame. No step follows, so the halving checked below comes from the tool alone.
    const b2Vec2 v = Body(box)->GetLinearVelocity();
    EXPECT_GT(v.x, 1.0f);
    Release();
    Run(Gui_CheckMove);
    EXPECT_EQ(m_mouseJoint, nullptr);
    EXPECT_EQ(WorldJoints(), 0);
    EXPECT_FLOAT_EQ(Body(box)->GetLinearVelocity().x, 0.5f * v.x);
    EXPECT_FLOAT_EQ(Body(box)->GetLinearVelocity().y, 0.5f * v.y);
}

TEST_F(Tools, ActionKeyDuringAMoveLeavesNoJointBehind) {
    const int16_t box = AddBox(1, 100, 100, 10, 10);
    Press(100, 100);
    // The buttons are handled before the tool in a frame, which lets them claim the gesture first.
    Gui_CheckButtons();
    Run(Gui_CheckMove);
    ASSERT_NE(m_mouseJoint, nullptr);
    Hold(120, 100);
    // The key flag is raised for a single call and lowered again, so it counts as one key press.
    // That press stops the world in the middle of the drag, and the mouse joint has to go with it,
    // since the move tool gets no release frame here.
    Pad.enter_pressed = 1;
    Gui_CheckButtons();
    Pad.enter_pressed = 0;
    EXPECT_EQ(Box2D_Stuff.running, 0);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 1);
    EXPECT_EQ(m_mouseJoint, nullptr);
    EXPECT_EQ(WorldJoints(), 0);

    // Back in a running world, the next gesture makes its own joint and ends it.
    Release();
    // A frame with the stylus and the key both up separates the two key presses.
    Gui_CheckButtons();
    Pad.enter_pressed = 1;
    Idle(120, 160);
    Gui_CheckButtons();
    Pad.enter_pressed = 0;
    Slide(Gui_CheckMove, 100, 100, 110, 100);
    EXPECT_EQ(WorldJoints(), 0);
    EXPECT_EQ(boxes[box].state, 1);
}

TEST_F(Tools, AngleToolTurnsWithTheStylus) {
    Box2D_Stuff.running = 0;
    const int16_t box = AddBox(1, 100, 100, 20, 5);
    // The stylus direction is taken from the object's centre. (110, 100) points right, which is 0;
    // (110, 90) is 64 units and (100, 90) is 128.
    Press(110, 100);  // direction 0
    Run(Gui_CheckAngle);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
    EXPECT_EQ(boxes[box].angle, 0);
    EXPECT_FLOAT_EQ(Body(box)->GetAngle(), 0.0f);
    Hold(110, 90);  // an eighth of a turn, counter-clockwise on the screen
    Run(Gui_CheckAngle);
    Hold(100, 90);  // a quarter turn
    Run(Gui_CheckAngle);
    EXPECT_EQ(boxes[box].angle, 128);
    // The sign flips because y grows downwards on the screen while table angles grow
    // counter-clockwise. The constant 3.1415 has to match the one behind the body's angle: full pi
    // would differ by about 0.00005, more than this comparison allows.
    EXPECT_FLOAT_EQ(Body(box)->GetAngle(), (float)(-(128 * 3.1415 / 256)));
    EXPECT_FLOAT_EQ(Body(box)->GetPosition().x, 5.0f);
    Release();
    Run(Gui_CheckAngle);
    // Brings the object table in line with the turned body before the point tests. The long half
    // of 20 is now vertical, so 18 below the centre is inside and 18 to the right is outside.
    UpdateAll(0);
    // Counter-clockwise on the screen: the box now stands upright.
    EXPECT_TRUE(Gui_PointInObject(box, 100, 118));
    EXPECT_FALSE(Gui_PointInObject(box, 118, 100));
}

TEST_F(Tools, AngleToolKeepsABoxsAngleAndUprightsARolledCircle) {
    Box2D_Stuff.running = 0;
    const int16_t box = AddBox(1, 100, 100, 20, 5);
    // This turns just the body, so UpdateAll has to carry the angle to the table before the tool
    // picks the object up.
    Body(box)->SetTransform(Body(box)->GetPosition(), 0.5f);
    UpdateAll(0);
    Press(105, 102);
    Run(Gui_CheckAngle);
    EXPECT_EQ(move.obj, box);
    // The stylus direction is about 0.38 radians, so a box that snapped to it would fail here. The
    // angle at the grab is kept, give or take the rounding to whole units.
    EXPECT_NEAR(Body(box)->GetAngle(), 0.5f, 0.02f);
    Release();
    Run(Gui_CheckAngle);

    const int16_t ball = AddCircle(1, 180, 100, 15);
    // A circle, unlike the box above, does not keep its rolled angle: the press alone takes it
    // from 2 radians to 0.
    Body(ball)->SetTransform(Body(ball)->GetPosition(), 2.0f);
    UpdateAll(0);
    Press(190, 100);
    Run(Gui_CheckAngle);
    EXPECT_FLOAT_EQ(Body(ball)->GetAngle(), 0.0f);
}

TEST_F(Tools, DeleteTakesThePinFirstThenTheObject) {
    const int16_t box = AddBox(1, 100, 100, 20, 20);
    Tap(Gui_PlotJoint, 100, 100);
    ASSERT_EQ(njoints, 1);
    // Each joint slot owns two marker sprites, 256 + 2 * slot and the one after it. The number is
    // worked out now because the joint entry is gone after the delete.
    const int marker = 256 + 2 * joints[0].slot;
    Tap(Gui_CheckDelete, 101, 101);
    EXPECT_EQ(njoints, 0);
    EXPECT_EQ(WorldJoints(), 0);
    EXPECT_EQ(Spr(marker)->visible, 0);
    EXPECT_EQ(boxes[box].state, 1);
    // Removing a pin leaves the gesture unclaimed, whereas deleting an object, further down, sets
    // the owner to 2.
    EXPECT_EQ(Box2D_Stuff.touch_owner, 0);

    Press(101, 101);
    Run(Gui_CheckDelete);
    // State 2 marks the object as deleted. Its entry has to be gone from the list once UpdateAll
    // has run, so the loop comes after that call.
    EXPECT_EQ(boxes[box].state, 2);
    EXPECT_EQ(move.obj, box);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 2);
    Release();
    Run(Gui_CheckDelete);
    UpdateAll(0);
    for (int32_t i = 0; i < nboxes; i++) EXPECT_NE(boxindex[i], box);
}

TEST_F(Tools, DeleteRemovesOneJointPerTapAndBarsByEitherMarker) {
    const int16_t a = AddBox(1, 100, 100, 20, 20);
    const int16_t b = AddBox(1, 180, 100, 20, 20);
    // Two pins share one spot on the first box, and a bar starts well away from them at (110, 90).
    // A tap on the pins may therefore take one of them and nothing else.
    Tap(Gui_PlotJoint, 100, 100);
    Tap(Gui_PlotJoint, 100, 100);
    Slide(Gui_PlotJoint, 110, 90, 180, 110);
    ASSERT_EQ(njoints, 3);
    Tap(Gui_CheckDelete, 100, 100);
    EXPECT_EQ(njoints, 2);
    Tap(Gui_CheckDelete, 180, 110);  // the bar's far marker
    EXPECT_EQ(njoints, 1);
    // The pin that is left must sit at index 0, so the joint list has no gap after the deletions.
    EXPECT_NE(joints[0].revolute, nullptr);
    EXPECT_EQ(WorldJoints(), 1);
    EXPECT_EQ(boxes[a].state, 1);
    EXPECT_EQ(boxes[b].state, 1);

    Tap(Gui_CheckDelete, 200, 200);  // empty space
    EXPECT_EQ(njoints, 1);
    EXPECT_EQ(move.obj, -1);
}

struct JointGesture {
    int dx, dy;
    int pin;
};

TEST_F(Tools, JointTapOrSlideThreshold) {
    // The limit fits a straight-line distance of 4 pixels: (3, 2) has the squared length 13 and is
    // still a tap, while (4, 0) with 16 and (3, 3) with 18 are slides.
    const JointGesture cases[] = {{0, 0, 1}, {3, 2, 1}, {-2, -3, 1}, {4, 0, 0}, {3, 3, 0}, {0, -4, 0}};
    const int16_t box = AddBox(1, 100, 100, 20, 20);
    const int16_t anchor = boxindex[0];
    for (const JointGesture& c : cases) {
        const uint8_t before = njoints;
        Slide(Gui_PlotJoint, 100, 100, 100 + c.dx, 100 + c.dy);
        ASSERT_EQ(njoints, before + 1) << c.dx << "," << c.dy;
        const joint_type& j = joints[before];
        EXPECT_EQ(j.revolute != nullptr, c.pin == 1) << c.dx << "," << c.dy;
        EXPECT_EQ(j.distance != nullptr, c.pin == 0) << c.dx << "," << c.dy;
        // With one object involved, a pin names the anchor first and the object second; a bar
        // names the object it started on first. The bar's far end is still over the same box here,
        // but it is tied to the anchor, not to the box twice.
        EXPECT_EQ(j.obj1, c.pin ? anchor : box);
        EXPECT_EQ(j.obj2, c.pin ? box : anchor);
        EXPECT_EQ(Spr(256 + 2 * j.slot)->visible, 1);
        if (!c.pin) {
            EXPECT_EQ(Spr(257 + 2 * j.slot)->visible, 1);
        }
    }
    // The joints of all six cases stay in place, and each one counts once for the box.
    EXPECT_EQ(boxes[box].jointcount, 6);
}

TEST_F(Tools, JointTapJoinsTheFirstTwoOverlappingObjects) {
    const int16_t a = AddBox(1, 100, 100, 20, 20);
    const int16_t b = AddCircle(1, 105, 100, 20);
    const int16_t c = AddBox(1, 110, 100, 20, 20);
    // All three objects contain this point. The pin takes the first two in list order and leaves
    // the third without a joint.
    Tap(Gui_PlotJoint, 104, 102);
    ASSERT_EQ(njoints, 1);
    EXPECT_EQ(joints[0].obj1, a);
    EXPECT_EQ(joints[0].obj2, b);
    EXPECT_EQ(joints[0].revolute->GetBodyA(), Body(a));
    EXPECT_EQ(joints[0].revolute->GetBodyB(), Body(b));
    // Pinned objects overlap, so contacts between them would push against the pin.
    EXPECT_FALSE(joints[0].revolute->GetCollideConnected());
    EXPECT_EQ(joints[0].slot, 0);
    EXPECT_EQ(Spr(256)->x, 104);
    EXPECT_EQ(Spr(256)->y, 102);
    EXPECT_EQ(Spr(256)->framew, 8);
    const b2Vec2 anchor = joints[0].revolute->GetAnchorA();
    EXPECT_NEAR(anchor.x, 104 / 20.0f, 1e-5);
    EXPECT_NEAR(anchor.y, 102 / 20.0f, 1e-5);
    EXPECT_EQ(boxes[a].jointcount, 1);
    EXPECT_EQ(boxes[b].jointcount, 1);
    EXPECT_EQ(boxes[c].jointcount, 0);
}

TEST_F(Tools, JointSlideFromEmptySpaceOntoTwoObjectsMakesAPin) {
    const int16_t a = AddBox(1, 100, 100, 20, 20);
    const int16_t b = AddBox(1, 110, 100, 20, 20);
    // The press hits nothing, so the long slide does not become a bar; the objects under the
    // release point are pinned there instead.
    Slide(Gui_PlotJoint, 180, 180, 105, 100);
    ASSERT_EQ(njoints, 1);
    EXPECT_NE(joints[0].revolute, nullptr);
    EXPECT_EQ(joints[0].obj1, a);
    EXPECT_EQ(joints[0].obj2, b);

    Slide(Gui_PlotJoint, 180, 180, 200, 200);  // nothing at either end
    EXPECT_EQ(njoints, 1);
}

TEST_F(Tools, JointSlideMakesABarWithTwoMarkers) {
    const int16_t a = AddBox(1, 60, 100, 15, 15);
    const int16_t b = AddCircle(1, 160, 100, 15);
    Slide(Gui_PlotJoint, 65, 95, 155, 105);
    ASSERT_EQ(njoints, 1);
    const joint_type& j = joints[0];
    ASSERT_NE(j.distance, nullptr);
    EXPECT_EQ(j.obj1, a);
    EXPECT_EQ(j.obj2, b);
    // Unlike a pin, a bar lets the two objects it connects bump into each other.
    EXPECT_TRUE(j.distance->GetCollideConnected());
    const b2DistanceJoint* d = (const b2DistanceJoint*)j.distance;
    // The length is the distance between the two stylus points: the square root of 8200 is about
    // 90.6 pixels, or 4.53 units.
    EXPECT_NEAR(d->GetLength(), std::sqrt(90.0f * 90.0f + 10.0f * 10.0f) / 20.0f, 1e-4);
    EXPECT_NEAR(d->GetAnchorA().x, 65 / 20.0f, 1e-5);
    EXPECT_NEAR(d->GetAnchorB().x, 155 / 20.0f, 1e-5);
    EXPECT_EQ(Spr(256 + 2 * j.slot)->x, 65);
    EXPECT_EQ(Spr(256 + 2 * j.slot)->y, 95);
    EXPECT_EQ(Spr(257 + 2 * j.slot)->x, 155);
    EXPECT_EQ(Spr(257 + 2 * j.slot)->y, 105);
    EXPECT_EQ(Spr(257 + 2 * j.slot)->visible, 1);

    // At the centres; a bar to empty space ends at the release point.
    Box2D_Stuff.joint_centers = 1;
    // The same slide now ignores where the stylus met the objects: the ends go to their centres, x
    // 60 and x 160, which are 3.0 and 8.0 units.
    Slide(Gui_PlotJoint, 65, 95, 155, 105);
    const b2Joint* centres = joints[1].distance;
    EXPECT_NEAR(centres->GetAnchorA().x, 3.0f, 1e-5);
    EXPECT_NEAR(centres->GetAnchorB().x, 8.0f, 1e-5);
    Slide(Gui_PlotJoint, 60, 100, 120, 40);
    EXPECT_EQ(joints[2].obj2, boxindex[0]);
    EXPECT_NEAR(joints[2].distance->GetAnchorB().x, 6.0f, 1e-5);
    EXPECT_NEAR(joints[2].distance->GetAnchorB().y, 2.0f, 1e-5);
    EXPECT_EQ(boxes[a].jointcount, 3);
}

TEST_F(Tools, PinAtCentresCases) {
    Box2D_Stuff.joint_centers = 1;
    // One object: pinned to the world at its centre.
    const int16_t lone = AddBox(1, 60, 60, 10, 10);
    // The tap is off centre by (4, 3), but marker and anchor go to (60, 60), and the zero local
    // anchor puts the pin at the body's own origin.
    Tap(Gui_PlotJoint, 64, 63);
    EXPECT_EQ(Spr(256 + 2 * joints[0].slot)->x, 60);
    EXPECT_EQ(Spr(256 + 2 * joints[0].slot)->y, 60);
    const b2RevoluteJoint* pin = (const b2RevoluteJoint*)joints[0].revolute;
    EXPECT_EQ(pin->GetLocalAnchorB().x, 0.0f);
    EXPECT_EQ(pin->GetLocalAnchorB().y, 0.0f);
    EXPECT_FLOAT_EQ(pin->GetAnchorA().x, 3.0f);
    EXPECT_EQ(joints[0].obj2, lone);

    // Two objects under the tap, pinned at the tap: a dynamic one's centre moves there, a static
    // one stays where it is.
    struct Object {
        int dynamic, x, y, hw, hh;  // hh 0: a circle of radius hw
    };
    struct PinCase {
        const char* what;
        Object a, b;
        int tap_x, tap_y;
        float a_x, a_y, b_x, b_y;  // the bodies' positions afterwards
    };
    // In the first case the static box stays at (150, 100), or (7.5, 5.0), and the dynamic one
    // moves from (160, 110) to the tap at (155, 104). Swapping the order must not change which of
    // the two moves.
    const PinCase cases[] = {
        {"static first, dynamic second", {0, 150, 100, 30, 10}, {1, 160, 110, 10, 10}, 155, 104, 7.5f, 5.0f,
         155 / 20.0f, 104 / 20.0f},
        {"dynamic first, static second", {1, 60, 150, 10, 10}, {0, 70, 150, 10, 30}, 66, 152, 66 / 20.0f,
         152 / 20.0f, 3.5f, 7.5f},
        {"both dynamic", {1, 150, 180, 10, 10}, {1, 160, 180, 10, 0}, 155, 181, 155 / 20.0f, 181 / 20.0f,
         155 / 20.0f, 181 / 20.0f},
    };
    // Index 0 is the lone object's pin, so the pairs start at 1.
    int j = 1;
    for (const PinCase& c : cases) {
        const auto add = [](const Object& o) {
            return o.hh ? AddBox(o.dynamic, o.x, o.y, o.hw, o.hh) : AddCircle(o.dynamic, o.x, o.y, o.hw);
        };
        // Created in this order because the pin's first and second object follow the list order.
        const int16_t a = add(c.a), b = add(c.b);
        Tap(Gui_PlotJoint, c.tap_x, c.tap_y);
        EXPECT_EQ(joints[j].obj1, a) << c.what;
        EXPECT_EQ(joints[j].obj2, b) << c.what;
        EXPECT_FLOAT_EQ(Body(a)->GetPosition().x, c.a_x) << c.what;
        EXPECT_FLOAT_EQ(Body(a)->GetPosition().y, c.a_y) << c.what;
        EXPECT_FLOAT_EQ(Body(b)->GetPosition().x, c.b_x) << c.what;
        EXPECT_FLOAT_EQ(Body(b)->GetPosition().y, c.b_y) << c.what;
        EXPECT_NEAR(joints[j].revolute->GetAnchorA().x, c.tap_x / 20.0f, 1e-5) << c.what;
        EXPECT_EQ(Spr(256 + 2 * joints[j].slot)->x, c.tap_x) << c.what;
        j++;
    }
}

TEST_F(Tools, PinnedOffCentreSwingsPinnedAtCentreOnlyTurns) {
    Box2D_Stuff.world->SetGravity(b2Vec2(0.0f, 10.0f));
    const int16_t bar = AddBox(1, 100, 100, 30, 5);
    Tap(Gui_PlotJoint, 75, 100);
    const int16_t wheel = AddBox(1, 180, 100, 10, 10);
    // Switched on after the bar is pinned, so the bar hangs from the tap point 25 pixels left of
    // its centre, while the wheel is held at its centre although tapped at (183, 97).
    Box2D_Stuff.joint_centers = 1;
    Tap(Gui_PlotJoint, 183, 97);
    Step(30);
    EXPECT_GT(boxes[bar].y, 110);               // the free end swings down
    EXPECT_NEAR(boxes[bar].x, 75, 30);
    EXPECT_NEAR(Body(wheel)->GetPosition().x, 9.0f, 0.1f);
    EXPECT_NEAR(Body(wheel)->GetPosition().y, 5.0f, 0.1f);
}

// The object a joint gesture started on falls out of play while the stylus is held: its body is
// destroyed, so the release must not join it (as a pin to the world or as a bar to another object).
TEST_F(Tools, JointGestureWhoseObjectLeftPlayMakesNoJoint) {
    Box2D_Stuff.world->SetGravity(b2Vec2(0.0f, 10.0f));
    // Static, so it stays in place under the second release point while gravity pulls the other
    // object away.
    const int16_t other = AddBox(0, 60, 100, 20, 20);
    const struct {
        int release_x, release_y;
    } cases[] = {{100, 300}, {60, 100}};  // a tap where it was; a slide onto the other object
    for (const auto& c : cases) {
        const int16_t falling = AddBox(1, 100, 300, 5, 5);  // below the ground
        Press(100, 300);
        Run(Gui_PlotJoint);
        // The gesture remembers its first object from the press on, and that object is the one
        // about to vanish.
        ASSERT_EQ(temp_joint.obj, falling);
        auto listed = [&] {
            for (int32_t i = 0; i < nboxes; i++)
                if (boxindex[i] == falling) return true;
            return false;
        };
        // The stylus is held in every frame, so the gesture stays open while the object falls. The
        // limit of 200 frames ends the loop if the object never leaves, and the assertion after it
        // then reports that.
        for (int i = 0; i < 200 && listed(); i++) {
            Hold(c.release_x, c.release_y);
            Run(Gui_PlotJoint);
            Step(1);
        }
        ASSERT_FALSE(listed());
        Release();
        Run(Gui_PlotJoint);
        EXPECT_EQ(njoints, 0) << c.release_x;
        EXPECT_EQ(WorldJoints(), 0) << c.release_x;
        EXPECT_EQ(boxes[other].jointcount, 0) << c.release_x;
    }
}

TEST_F(Tools, FullJointTableRefusesTheHundredAndFirst) {
    const int16_t box = AddBox(1, 100, 100, 20, 20);
    // Every tap pins the same box to the world at the same spot, so pins may pile up on one object
    // until the table is full.
    for (int i = 0; i < MAX_JOINTS; i++) Tap(Gui_PlotJoint, 100, 100);
    ASSERT_EQ(njoints, MAX_JOINTS);
    // A pin and a bar are both tried against the full table, and the world's own joint count shows
    // that neither left a joint without an entry.
    Tap(Gui_PlotJoint, 100, 100);
    Slide(Gui_PlotJoint, 100, 100, 150, 150);
    EXPECT_EQ(njoints, MAX_JOINTS);
    EXPECT_EQ(WorldJoints(), MAX_JOINTS);
    EXPECT_EQ(boxes[box].jointcount, MAX_JOINTS);
}

}  // namespace
