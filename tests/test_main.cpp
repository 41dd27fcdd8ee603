// The sandbox's spine: world set-up, removal of marked objects, gravity from the tilt, waking,
// joint removal and the destruction listener, the per-frame update and refresh limits, the tool
// dispatch with its undo snapshot, the invariant check and the removal of non-finite bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Move.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "invariants.h"
#include "main.h"
#include "slots.h"

namespace {

// Fixture that gives each test a new world with five static boundary boxes and resets the tilt,
// stylus and sprite globals to known values. Objects stay in one slot of boxes[] for life, and
// boxindex lists the slots in use, so a slot number stays good while list positions shift on
// removal. Joint records do move, to keep joints[] dense, so each carries its own slot, which
// picks its markers: sprite 256 + 2 * slot and the one after it.
class WorldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KEL_Init(); }
    void SetUp() override {
        InitWorld();
        world = Box2D_Stuff.world;
        world->SetDestructionListener(&destruction_listener);
        DivFactor = 60;
        tilt_reading.TiltX = 0;
        // Straight down: 600 / 60 gives gravity (0, 10), but only once UpdateGravity runs. Until
        // then the world keeps the gravity that InitWorld gave it.
        tilt_reading.TiltY = 600;
        Stylus = KEL_StylusType{};
        for (int k = 0; k < kSprites; k++) {
            sprites[k] = KEL_SpriteEntry{};
            sprites[k].visible = 1;
            kel_sprites[256 + k] = &sprites[k];
        }
    }
    void TearDown() override {
        // The entries point into this fixture, which is destroyed after each test, so they must
        // not outlive it.
        for (int k = 0; k < kSprites; k++) kel_sprites[256 + k] = nullptr;
    }
    // Takes centre and half sizes in pixels and returns the new object's slot, not its list
    // position: a new object is appended, so its slot is the last one listed.
    int16_t NewBox(float x, float y, float w, float h, unsigned char dynamic = 1) {
        Phy_CreateBox(world, dynamic, x, y, w, h);
        return boxindex[nboxes - 1];
    }
    // A joint record as the joint tool makes one: pin (revolute) or bar (distance).
    b2Joint* AddJoint(bool pin, int16_t a, int16_t b) {
        b2Body* ba = boxes[a].body;
        b2Body* bb = boxes[b].body;
        b2Joint* j;
        if (pin) {
            b2RevoluteJointDef def;
            // The pin is anchored at a's centre, so its marker is expected there and not at b.
            def.Initialize(ba, bb, ba->GetPosition());
            j = world->CreateJoint(&def);
        } else {
            b2DistanceJointDef def;
            def.Initialize(ba, bb, ba->GetPosition(), bb->GetPosition());
            j = world->CreateJoint(&def);
        }
        joint_type& r = joints[njoints];
        r.state = 1;
        r.revolute = pin ? j : nullptr;
        r.distance = pin ? nullptr : j;
        r.obj1 = a;
        r.obj2 = b;
        // Entries of freejoints from njoints on are the free slots, so this must be read before
        // the count goes up. The first three joints of a fresh world get slots 0, 1 and 2.
        r.slot = (uint16_t)freejoints[njoints];
        njoints++;
        boxes[a].jointcount++;
        boxes[b].jointcount++;
        return j;
    }
    KEL_SpriteEntry& Marker(int id) { return sprites[id - 256]; }

    // Covers ids 256 to 271, two markers for each of joint slots 0 to 7. A test that makes more
    // joints than that needs a larger value.
    static const int kSprites = 16;
    KEL_SpriteEntry sprites[kSprites];
    b2World* world = nullptr;
};

TEST_F(WorldTest, SetUpBuildsFiveStaticBoxesAndStartState) {
    EXPECT_EQ(nboxes, 5);
    EXPECT_EQ(njoints, 0);
    EXPECT_EQ(world->GetBodyCount(), 5);
    // InitWorld's own gravity, not the 10 that the fixture's tilt would give: UpdateGravity has
    // not been called yet.
    EXPECT_FLOAT_EQ(world->GetGravity().y, 3.0f);
    EXPECT_TRUE(world->GetAllowSleeping());
    EXPECT_EQ(Box2D_Stuff.tool, TOOL_BOX);
    EXPECT_EQ(Box2D_Stuff.running, 1);
    EXPECT_EQ(Box2D_Stuff.new_dynamic, 1);
    EXPECT_EQ(Box2D_Stuff.touch_owner, 0);
    EXPECT_EQ(move.obj, -1);
    EXPECT_EQ(kel_bg[2].window, 1);
    EXPECT_EQ(freebox[5], 5);
    EXPECT_EQ(freejoints[0], 0);

    UpdateAll(0);
    // Read back from the bodies: 321 / 20 and 264 / 20 do not survive the float round trip.
    const int expected[5][4] = {{241, 320, 1, 1}, {235, 0, 5, 320}, {0, 0, 240, 5}, {0, 0, 5, 320}, {120, 263, 200, 4}};
    for (int i = 0; i < 5; i++) {
        const box_type& r = boxes[boxindex[i]];
        EXPECT_EQ(boxindex[i], i);
        EXPECT_EQ(r.dynamic, 0);
        EXPECT_EQ(r.x, expected[i][0]) << i;
        EXPECT_EQ(r.y, expected[i][1]) << i;
        EXPECT_EQ(r.halfw, expected[i][2]) << i;
        EXPECT_EQ(r.halfh, expected[i][3]) << i;
    }
    EXPECT_EQ(boxes[4].corners[7], 259);  // the ground's top edge as drawn (corner D)
    EXPECT_EQ(boxes[4].corners[1], 267);  // and its bottom edge (corner A)
    EXPECT_EQ(CheckInvariants(), nullptr);
}

// Removal swaps instead of shifting: the last listed slot fills the hole and the freed slot
// becomes the next one handed out. Slots 0, 1, 2, 3 without slot 1 become 0, 3, 2, with slot 1 at
// freebox[3].
TEST_F(WorldTest, RemovalMovesLastEntryIntoHoleAndFreesSlot) {
    // Start from an empty table (the boundary bodies stay in the world, unlisted) for the list 0, 1, 2, 3.
    nboxes = 0;
    for (int k = 0; k < MAX_BOXES; k++) freebox[k] = (int16_t)k;
    for (int k = 0; k < 4; k++) NewBox(40.0f + 40 * k, 100, 5, 5);
    const int bodies = world->GetBodyCount();
    boxes[1].state = 2;
    boxes[3].x = -999;  // the moved object must be updated in the same pass
    UpdateAll(0);
    ASSERT_EQ(nboxes, 3);
    EXPECT_EQ(boxindex[0], 0);
    EXPECT_EQ(boxindex[1], 3);
    EXPECT_EQ(boxindex[2], 2);
    EXPECT_EQ(freebox[3], 1);
    EXPECT_EQ(boxes[3].x, 160);
    EXPECT_EQ(world->GetBodyCount(), bodies - 1);
    // With three objects listed, the next slot comes from freebox[3], so slot 1 is used again
    // while its list position is now 3.
    EXPECT_EQ(NewBox(10, 10, 5, 5), 1);
    EXPECT_EQ(boxindex[3], 1);
}

// The position that was just filled has to be looked at again before moving on. Here positions 5,
// 6, 7 hold a, b, c: removing a brings c to 5, and removing c brings b there, leaving 5 + 1
// objects.
TEST_F(WorldTest, RemovalOfSeveralMarkedObjectsInOnePass) {
    const int16_t a = NewBox(50, 50, 5, 5), b = NewBox(80, 50, 5, 5), c = NewBox(110, 50, 5, 5);
    boxes[a].state = 2;
    boxes[c].state = 2;  // c is the last entry: it moves into a's place and is removed too
    // Marked objects must go even when running is 0.
    Box2D_Stuff.running = 0;
    UpdateAll(0);
    EXPECT_EQ(nboxes, 6);
    EXPECT_EQ(boxindex[5], b);
    EXPECT_EQ(world->GetBodyCount(), 6);
    EXPECT_EQ(CheckInvariants(), nullptr);
}

// The division is on integers and truncates towards zero: 59 / 60 gives 0 and -61 / 60 gives -1. A
// divisor of 0 must give no gravity instead of dividing, and a negative one turns the direction
// round. -32768 / -1 is 32768, which does not fit in 16 bits, so the quotient needs a wider type.
TEST(Gravity, TiltDividedByTheGravitySetting) {
    struct Case {
        int16_t tx, ty, div;
        float gx, gy;
    };
    const Case cases[] = {
        {59, -120, 60, 0, -2},  {59, -120, -60, 0, 2}, {59, -120, 0, 0, 0},      {0, 600, 60, 0, 10},
        {600, 600, 20, 30, 30}, {-61, 119, 60, -1, 1}, {-32768, 32767, -1, 32768, -32767},
    };
    for (const Case& c : cases) {
        const b2Vec2 g = GravityFromTilt(c.tx, c.ty, c.div);
        EXPECT_EQ(g.x, c.gx) << c.tx << "," << c.ty << " / " << c.div;
        EXPECT_EQ(g.y, c.gy) << c.tx << "," << c.ty << " / " << c.div;
    }
}

// Box2D's SetGravity does not wake bodies, so without a wake-up a sleeping box would ignore a new
// tilt. Waking must depend on a real change, though, as UpdateGravity runs every frame and objects
// still have to be able to fall asleep.
TEST_F(WorldTest, GravityChangeWakesSleepingObjects) {
    const int16_t s = NewBox(120, 250, 10, 10);  // resting on the ground's top edge at 260
    b2Body* body = boxes[s].body;
    UpdateGravity();
    EXPECT_FLOAT_EQ(world->GetGravity().y, 10.0f);
    // Allows up to 300 / 30 = 10 seconds to fall asleep and stops at the first frame in which the
    // box sleeps.
    for (int i = 0; i < 300 && body->IsAwake(); i++) {
        UpdateGravity();
        world->Step(1.0f / 30.0f, 10, 10);
    }
    ASSERT_FALSE(body->IsAwake());
    UpdateGravity();  // the same gravity leaves it sleeping
    EXPECT_FALSE(body->IsAwake());

    const float x0 = body->GetPosition().x;
    tilt_reading.TiltX = 300;  // tilted to the right: gravity (5, 10), more than friction holds
    UpdateGravity();
    EXPECT_TRUE(body->IsAwake());
    for (int i = 0; i < 15; i++) {
        UpdateGravity();
        world->Step(1.0f / 30.0f, 10, 10);
    }
    // 0.05 world units is one pixel at 20 pixels a unit, so the box has visibly slid within half a
    // second.
    EXPECT_GT(body->GetPosition().x, x0 + 0.05f);
}

TEST_F(WorldTest, JointedObjectsStayAwake) {
    const int16_t a = NewBox(100, 100, 5, 5), b = NewBox(130, 100, 5, 5);
    AddJoint(true, a, b);
    // Only a is put to sleep, and no step is run by the test, so it is the update that has to wake
    // it.
    boxes[a].body->SetAwake(false);
    UpdateAll(0);
    EXPECT_TRUE(boxes[a].body->IsAwake());
}

TEST_F(WorldTest, DeleteJointKeepsTableDense) {
    const int16_t a = NewBox(60, 100, 5, 5), b = NewBox(100, 100, 5, 5), c = NewBox(140, 100, 5, 5);
    b2Joint* j0 = AddJoint(true, a, b);
    AddJoint(false, b, c);
    b2Joint* j2 = AddJoint(true, c, a);
    Marker(260).x = 17;

    // Box2D calls the destruction listener only for joints that go along with a body. A joint
    // destroyed directly must therefore be taken out of the table by hand, by its position there.
    world->DestroyJoint(j0);
    DeleteJoint(0);
    ASSERT_EQ(njoints, 2);
    EXPECT_EQ(joints[0].revolute, j2);  // the last record moved into place 0 with its slot
    EXPECT_EQ(joints[0].slot, 2);
    EXPECT_EQ(joints[0].obj1, c);
    EXPECT_EQ(joints[2].state, 0);
    // The freed slot 0 goes to the first place past the two records left, where the next joint
    // will pick it up.
    EXPECT_EQ(freejoints[2], 0);
    EXPECT_EQ(Marker(256).visible, 0);
    EXPECT_EQ(Marker(260).visible, 1);  // the moved joint's marker stays where it was
    EXPECT_EQ(Marker(260).x, 17);

    world->DestroyJoint(joints[1].distance);
    DeleteJoint(1);  // the last record: it simply ends up free
    EXPECT_EQ(njoints, 1);
    EXPECT_EQ(joints[1].state, 0);
    EXPECT_EQ(freejoints[1], 1);
    // A bar has a marker at each end, so both sprites of slot 1 must be hidden: 256 + 2 * 1 = 258,
    // and 259.
    EXPECT_EQ(Marker(258).visible, 0);
    EXPECT_EQ(Marker(259).visible, 0);
    EXPECT_EQ(CheckInvariants(), nullptr);
}

// Destroying a's body makes Box2D announce both of its pins to the listener, which drops their
// records. The first drop can move another record, so a joint has to be found by its pointer each
// time and not by a remembered position. Only the bar in slot 1, which does not touch a, is left.
TEST_F(WorldTest, DestroyedBodyTakesItsJointsAlong) {
    const int16_t a = NewBox(60, 100, 5, 5), b = NewBox(100, 100, 5, 5), c = NewBox(140, 100, 5, 5);
    AddJoint(true, a, b);
    b2Joint* bar = AddJoint(false, b, c);
    AddJoint(true, a, c);
    boxes[a].state = 2;
    UpdateAll(0);
    ASSERT_EQ(njoints, 1);
    EXPECT_EQ(joints[0].distance, bar);
    EXPECT_EQ(joints[0].slot, 1);
    EXPECT_EQ(Marker(256).visible, 0);
    EXPECT_EQ(Marker(260).visible, 0);
    EXPECT_EQ(Marker(258).visible, 1);
    EXPECT_EQ(CheckInvariants(), nullptr);

    // A joint the table does not know (the move tool's mouse joint) changes nothing.
    b2Joint* stranger = reinterpret_cast<b2Joint*>(&sprites[0]);
    // The address belongs to a sprite, so the listener may only compare it with the pointers in
    // the table and must not read through it.
    destruction_listener.SayGoodbye(stranger);
    EXPECT_EQ(njoints, 1);
}

// The pin has slot 0 and the bar slot 1, so sprite 256 sits on a while 258 and 259 sit on the
// bar's two ends.
TEST_F(WorldTest, UpdatePlacesJointMarkersAndDrawsBars) {
    const int16_t a = NewBox(60, 100, 5, 5), b = NewBox(100, 140, 5, 5);
    AddJoint(true, a, b);
    AddJoint(false, a, b);
    KEL_ResetVecto(3);
    UpdateAll(0);
    EXPECT_EQ(Marker(256).x, 60);
    EXPECT_EQ(Marker(256).y, 100);
    EXPECT_EQ(Marker(258).x, 60);
    EXPECT_EQ(Marker(259).x, 100);
    EXPECT_EQ(Marker(259).y, 140);
    bool bar = false;
    // The bar may stand anywhere in the list, but its line must run from the first object's centre
    // to the second's.
    for (kel_vectObject* o = kel_bg[3].vecto; o; o = o->next)
        if (o->type == 0 && o->x1 == 60 && o->y1 == 100 && o->x2 == 100 && o->y2 == 140) bar = true;
    EXPECT_TRUE(bar);
}

TEST_F(WorldTest, RefreshLimitsFollowStylusAndFullRequest) {
    struct Case {
        unsigned char full;
        int16_t stylusy;
        int16_t y2;
    };
    // The lower limit is 271 until the stylus goes past y 272 or a full refresh is asked for, and
    // then 319. The cases 272 and 273 pin down both sides of that edge.
    const Case cases[] = {{0, 100, 271}, {0, 272, 271}, {0, 273, 319}, {1, 100, 319}};
    for (const Case& c : cases) {
        Stylus.y = c.stylusy;
        UpdateAll(c.full);
        EXPECT_EQ(kel_refreshlimits.x1, 0);
        EXPECT_EQ(kel_refreshlimits.y1, 0);
        EXPECT_EQ(kel_refreshlimits.x2, 239);
        EXPECT_EQ(kel_refreshlimits.y2, c.y2) << "full " << (int)c.full << " stylus y " << c.stylusy;
    }
}

TEST_F(WorldTest, WakeUpAllWakesEveryObject) {
    const int16_t a = NewBox(60, 100, 5, 5);
    Phy_CreateCircle(world, 1, 100, 100, 6);
    const int16_t c = boxindex[nboxes - 1];
    boxes[a].body->SetAwake(false);
    boxes[c].body->SetAwake(false);
    WakeUpAll();
    EXPECT_TRUE(boxes[a].body->IsAwake());
    EXPECT_TRUE(boxes[c].body->IsAwake());
}

// Adds an undo history that starts at cursor 0, so the cursor afterwards tells how many snapshots
// a gesture took.
class DispatchTest : public WorldTest {
protected:
    void SetUp() override {
        WorldTest::SetUp();
        InitUndo();
    }
    // Plays one frame of stylus input through the dispatcher. A gesture is a frame with pressed
    // and held set, frames with held alone, then one with released set and held clear.
    void Frame(uint8_t pressed, uint8_t held, uint8_t released, int16_t x, int16_t y) {
        Stylus.pressed = pressed;
        Stylus.held = held;
        Stylus.released = released;
        Stylus.x = x;
        Stylus.y = y;
        Gui_CheckAction();
    }
};

TEST_F(DispatchTest, ToolGestureEndsWithUndoSnapshot) {
    Box2D_Stuff.tool = TOOL_BOX;  // box
    Frame(1, 1, 0, 50, 50);
    Frame(0, 1, 0, 90, 80);
    Frame(0, 0, 1, 90, 80);
    EXPECT_EQ(nboxes, 6);
    EXPECT_EQ(undo.cursor, 1);
    EXPECT_EQ(move.obj, -1);
}

TEST_F(DispatchTest, MenuGestureRunsNoToolAndTakesNoSnapshot) {
    Box2D_Stuff.tool = TOOL_BOX;
    // Stays 1 from press to release, so the same drag that makes a box in the test above must
    // leave both the table and the history alone.
    Box2D_Stuff.touch_owner = 1;
    Frame(1, 1, 0, 50, 50);
    Frame(0, 1, 0, 90, 80);
    Frame(0, 0, 1, 90, 80);
    EXPECT_EQ(nboxes, 5);
    EXPECT_EQ(undo.cursor, 0);
}

// The snapshot hangs on the release, not on a tool having run or an object having changed.
TEST_F(DispatchTest, UnknownToolStillSnapshotsOnRelease) {
    Box2D_Stuff.tool = 99;
    Frame(1, 1, 0, 50, 50);
    Frame(0, 0, 1, 50, 50);
    EXPECT_EQ(nboxes, 5);
    EXPECT_EQ(undo.cursor, 1);
}

TEST_F(WorldTest, InvariantCheckNamesEachBrokenRule) {
    const int16_t a = NewBox(60, 100, 5, 5), b = NewBox(100, 100, 5, 5);
    AddJoint(true, a, b);
    ASSERT_EQ(CheckInvariants(), nullptr);
    // The breaks cover counts out of range, a slot listed twice or listed as both used and free,
    // live entries with a free state or no body, a velocity that is not finite, a joint record
    // with both pointers or neither, and undo positions that do not fit.
    const std::function<void()> breaks[] = {
        [] { nboxes = 0; },
        [] { boxindex[2] = boxindex[1]; },
        [] { freebox[MAX_BOXES - 1] = boxindex[0]; },
        [&] { boxes[a].state = 0; },
        [&] { boxes[a].body = nullptr; },
        [&] { boxes[a].body->SetLinearVelocity(b2Vec2(INFINITY, 0)); },
        [] { njoints = 101; },
        [] { joints[0].state = 0; },
        [] { joints[0].distance = joints[0].revolute; },
        [] { joints[0].revolute = nullptr; },
        [] { freejoints[5] = (int16_t)joints[0].slot; },
        [] { undo.cursor = 1; },
        [] { undo.top = 100; undo.cursor = 100; },
    };
    for (size_t k = 0; k < sizeof breaks / sizeof breaks[0]; k++) {
        // Each case breaks one rule of a healthy copy of the tables.
        const int32_t nb = nboxes;
        // Whole arrays are saved, not just the parts in use, because some breaks write to the free
        // part, such as freejoints[5] with only one joint present.
        int16_t bi[MAX_BOXES], fb[MAX_BOXES], fj[MAX_JOINT_SLOTS];
        std::copy(boxindex, boxindex + MAX_BOXES, bi);
        std::copy(freebox, freebox + MAX_BOXES, fb);
        std::copy(freejoints, freejoints + MAX_JOINT_SLOTS, fj);
        const box_type ra = boxes[a];
        const joint_type j0 = joints[0];
        const uint8_t nj = njoints;
        const int16_t cur = undo.cursor, top = undo.top;

        breaks[k]();
        EXPECT_NE(CheckInvariants(), nullptr) << "case " << k;

        nboxes = nb;
        std::copy(bi, bi + MAX_BOXES, boxindex);
        std::copy(fb, fb + MAX_BOXES, freebox);
        std::copy(fj, fj + MAX_JOINT_SLOTS, freejoints);
        boxes[a] = ra;
        // Has to follow the line above, which brings back the body pointer that one break sets to
        // null. The velocity needs its own reset because it lives in the body, which a copy of the
        // record does not include.
        boxes[a].body->SetLinearVelocity(b2Vec2(0, 0));
        joints[0] = j0;
        njoints = nj;
        undo.cursor = cur;
        undo.top = top;
        // An assertion, so that a restore that fell short stops the loop instead of making later
        // cases pass for the wrong reason.
        ASSERT_EQ(CheckInvariants(), nullptr) << "restoring after case " << k;
    }
}

// The check must go through the world's own body list as well as the table. A stray body is
// allowed as such; only its NaN velocity breaks a rule.
TEST_F(WorldTest, InvariantCheckCoversBodiesOutsideTheTable) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    b2Body* stray = world->CreateBody(&def);  // in the world but in no table entry
    ASSERT_EQ(CheckInvariants(), nullptr);
    stray->SetLinearVelocity(b2Vec2(NAN, 0));
    EXPECT_NE(CheckInvariants(), nullptr);
    world->DestroyBody(stray);
    EXPECT_EQ(CheckInvariants(), nullptr);
}

TEST_F(WorldTest, NonFiniteBodiesAfterAStepAreRemoved) {
    Phy_CreateBox(world, 1, 100.0f, 100.0f, 10.0f, 10.0f);
    Phy_CreateBox(world, 1, 150.0f, 100.0f, 10.0f, 10.0f);
    const int16_t broken = boxindex[5], healthy = boxindex[6];
    boxes[broken].body->SetLinearVelocity(b2Vec2(NAN, 0.0f));
    // Only marks the body with state 2 and returns how many it marked. The body itself goes in the
    // next UpdateAll, leaving 5 + 2 - 1 = 6 objects.
    EXPECT_EQ(RemoveNonFiniteBodies(), 1);
    EXPECT_EQ(boxes[broken].state, 2);
    EXPECT_EQ(boxes[healthy].state, 1);
    UpdateAll(0);
    EXPECT_EQ(nboxes, 6);
    EXPECT_EQ(CheckInvariants(), nullptr);
    EXPECT_EQ(RemoveNonFiniteBodies(), 0);
}

// Each of a body's six values, infinite either way or NaN, marks it; the largest finite ones do not.
TEST_F(WorldTest, EachNonFiniteValueMarksTheBody) {
    // 3.0e38 is just under the float maximum of about 3.4e38. A test that squared or added values
    // would overflow to infinity and mark these healthy bodies, so each value has to be tested by
    // itself.
    const float bad[] = {INFINITY, -INFINITY, NAN}, big[] = {3.0e38f, -3.0e38f};
    for (int field = 0; field < 6; field++) {
        for (int k = 0; k < 5; k++) {
            Phy_CreateBox(world, 1, 100.0f, 100.0f, 10.0f, 10.0f);
            box_type& r = boxes[boxindex[nboxes - 1]];
            b2Body* b = r.body;
            const float v = k < 3 ? bad[k] : big[k - 3];
            const b2Vec2 p = b->GetPosition();
            switch (field) {
                case 0: b->SetTransform(b2Vec2(v, p.y), 0.0f); break;
                case 1: b->SetTransform(b2Vec2(p.x, v), 0.0f); break;
                case 2: b->SetTransform(p, v); break;
                case 3: b->SetLinearVelocity(b2Vec2(v, 0.0f)); break;
                case 4: b->SetLinearVelocity(b2Vec2(0.0f, v)); break;
                default: b->SetAngularVelocity(v); break;
            }
            EXPECT_EQ(RemoveNonFiniteBodies(), k < 3 ? 1 : 0) << "field " << field << " value " << v;
            EXPECT_EQ(r.state, k < 3 ? 2 : 1);
            // Finite rounds are marked by hand too, so every round starts with the five boundary
            // boxes alone and the count can only be 0 or 1.
            r.state = 2;  // removed by the update
            UpdateAll(0);
        }
    }
    EXPECT_EQ(CheckInvariants(), nullptr);
}

TEST_F(WorldTest, MoveGestureLetsGoOfAnObjectRemovedWhileHeld) {
    Phy_CreateBox(world, 1, 100.0f, 100.0f, 10.0f, 10.0f);
    UpdateAll(0);  // corners for the point-in-object test
    const int16_t obj = boxindex[5];
    Box2D_Stuff.running = 1;
    Stylus.held = 1;
    Stylus.pressed = 1;
    Stylus.x = 100;
    Stylus.y = 100;
    Gui_CheckMove();
    ASSERT_EQ(move.obj, obj);
    ASSERT_NE(m_mouseJoint, nullptr);
    boxes[obj].state = 2;
    UpdateAll(0);  // destroys the body and, with it, the mouse joint
    Stylus.pressed = 0;
    Stylus.x = 110;
    Gui_CheckMove();
    EXPECT_EQ(move.obj, -1);
    EXPECT_EQ(m_mouseJoint, nullptr);
    EXPECT_EQ(CheckInvariants(), nullptr);
}

}  // namespace
