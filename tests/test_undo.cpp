// Snapshots and the undo ring: capture and rebuild of objects and joints, push, undo, redo and
// the drop of the oldest state.
#include <vector>

#include "GUI_Save.h"
#include "undo.h"
#include "gui_test_world.h"

namespace {

class Undo : public GuiWorld {
protected:
    void SetUp() override {
        GuiWorld::SetUp();
        InitUndo();
    }

    // A joint made as the joint tool makes it: table record, markers, counts on both objects.
    static void AddJoint(int16_t a, int16_t b, b2Vec2 p1, b2Vec2 p2, bool bar) {
        b2Joint* joint;
        if (bar) {
            b2DistanceJointDef def;
            def.Initialize(boxes[a].body, boxes[b].body, p1, p2);
            def.collideConnected = true;
            joint = Box2D_Stuff.world->CreateJoint(&def);
        } else {
            b2RevoluteJointDef def;
            def.Initialize(boxes[a].body, boxes[b].body, p1);
            joint = Box2D_Stuff.world->CreateJoint(&def);
        }
        joint_type& r = joints[njoints];
        r.state = 1;
        r.revolute = bar ? nullptr : joint;
        r.distance = bar ? joint : nullptr;
        r.obj1 = a;
        r.obj2 = b;
        r.slot = (uint16_t)freejoints[njoints];
        KEL_CreateSprite(256 + 2 * r.slot, pin_spr, (int16_t)pin_spr->width, (int16_t)pin_spr->height, 0, 0);
        if (bar) KEL_CreateSprite(257 + 2 * r.slot, pin_spr, (int16_t)pin_spr->width, (int16_t)pin_spr->height, 0, 0);
        boxes[a].jointcount++;
        boxes[b].jointcount++;
        njoints++;
    }

    // The half widths of the user objects (list positions 5 and up), in list order: identifies
    // which of the test's objects a world holds.
    static std::vector<int> Sizes() {
        std::vector<int> v;
        for (int i = 5; i < nboxes; i++) v.push_back(boxes[boxindex[i]].halfw);
        return v;
    }

    static b2Body* Body(int position) { return boxes[boxindex[position]].body; }

    // Frames of a running world under gravity (0, 10).
    static void Step(int frames) {
        Box2D_Stuff.world->SetGravity(b2Vec2(0.0f, 10.0f));
        for (int k = 0; k < frames; k++) {
            Box2D_Stuff.world->Step(1.0f / 30.0f, 10, 10);
            UpdateAll(0);
        }
    }
};

TEST_F(Undo, UndoAtStartAndRedoOnTopDoNothing) {
    const b2Vec2 ground = Body(4)->GetPosition();
    Undo_Undo();
    EXPECT_EQ(undo.cursor, 0);
    EXPECT_EQ(undo.top, 0);
    EXPECT_EQ(nboxes, 5);
    EXPECT_EQ(Body(4)->GetPosition(), ground) << "no rebuild happened";
    AddBox(1, 120, 100, 10, 10);
    Undo_Save();
    Undo_Redo();
    EXPECT_EQ(undo.cursor, 1);
    EXPECT_EQ(undo.top, 1);
    EXPECT_EQ(nboxes, 6);
}

TEST_F(Undo, UndoAfterFallingReturnsToTheLiftAndRedoToTheFall) {
    AddBox(1, 120, 100, 10, 10);
    Undo_Save();
    const b2Vec2 lifted = Body(5)->GetPosition();
    Step(12);
    const b2Vec2 fallen = Body(5)->GetPosition();
    const b2Vec2 speed = Body(5)->GetLinearVelocity();
    ASSERT_GT(fallen.y, lifted.y + 0.5f);
    ASSERT_GT(speed.y, 1.0f);

    Undo_Undo();
    EXPECT_EQ(undo.cursor, 1);
    EXPECT_EQ(undo.top, 2);
    ASSERT_EQ(nboxes, 6);
    EXPECT_NEAR(Body(5)->GetPosition().y, lifted.y, 1e-5);
    EXPECT_EQ(Body(5)->GetLinearVelocity().y, 0.0f);

    Undo_Redo();
    EXPECT_EQ(undo.cursor, 2);
    EXPECT_NEAR(Body(5)->GetPosition().x, fallen.x, 1e-5);
    EXPECT_NEAR(Body(5)->GetPosition().y, fallen.y, 1e-5);
    EXPECT_EQ(Body(5)->GetLinearVelocity(), speed) << "the restored body continues its fall";
    Undo_Redo();
    EXPECT_EQ(undo.cursor, 2);
    EXPECT_NEAR(Body(5)->GetPosition().y, fallen.y, 1e-5);
}

TEST_F(Undo, NewGestureAfterTwoUndosKeepsTheOlderEntriesReachable) {
    for (int size : {11, 12, 13}) {
        AddBox(0, 30 + 4 * size, 100, size, size);
        Undo_Save();
    }
    Undo_Undo();
    EXPECT_EQ(Sizes(), (std::vector<int>{11, 12, 13}));
    Undo_Undo();
    EXPECT_EQ(Sizes(), (std::vector<int>{11, 12}));
    EXPECT_EQ(undo.cursor, 2);
    EXPECT_EQ(undo.top, 4);

    AddBox(0, 200, 100, 14, 14);
    Undo_Save();
    EXPECT_EQ(undo.cursor, 3);
    EXPECT_EQ(undo.top, 4);

    Undo_Undo();
    EXPECT_EQ(Sizes(), (std::vector<int>{11, 12}));
    Undo_Redo();
    EXPECT_EQ(Sizes(), (std::vector<int>{11, 12, 14}));
    Undo_Redo();
    EXPECT_EQ(Sizes(), (std::vector<int>{11, 12, 13}));
    EXPECT_EQ(undo.cursor, 4);
    Undo_Redo();
    EXPECT_EQ(undo.cursor, 4);
}

// State k has the box at x = 10 + k. Entry 0 is state 0, so the 100th push (state 100) is the
// 101st state and drops state 0.
TEST_F(Undo, TheHundredAndFirstStateDropsTheOldest) {
    const int16_t box = AddBox(0, 10, 100, 3, 3);
    InitUndo();
    for (int k = 1; k <= 100; k++) {
        boxes[box].body->SetTransform(b2Vec2((10 + k) / 20.0f, 5.0f), 0.0f);
        Undo_Save();
        ASSERT_EQ(undo.cursor, k < 99 ? k : 99);
    }
    EXPECT_EQ(undo.top, 99);
    EXPECT_EQ(undo.entries[0]->objects[5].x, 11.0f);
    EXPECT_EQ(undo.entries[99]->objects[5].x, 110.0f);

    // The first undo keeps the live world on top, which drops state 1 as well.
    int undos = 0;
    for (int k = 0; k < 150; k++) {
        const int before = undo.cursor;
        Undo_Undo();
        if (undo.cursor == before) break;
        undos++;
    }
    EXPECT_EQ(undos, 99);
    EXPECT_EQ(undo.cursor, 0);
    EXPECT_EQ(undo.top, 99);
    EXPECT_EQ((int)(Body(5)->GetPosition().x * 20.0 + 0.5), 12);
}

TEST_F(Undo, RestoringLeavesTheGravitySettingAt60) {
    Box2D_Stuff.saved_gravity = -40;  // stored in the snapshots, overridden by the rebuild
    AddBox(1, 120, 100, 10, 10);
    Undo_Save();
    Box2D_Stuff.saved_gravity = 0;
    Gui_SetGravity(150);
    Undo_Undo();
    EXPECT_EQ(undo.entries[1]->gravity_word, -40);
    EXPECT_EQ(DivFactor, 60);
    Gui_SetGravity(-280);
    Undo_Redo();
    EXPECT_EQ(DivFactor, 60);
    Gui_SetGravity(20);
    Undo_Load(0);
    EXPECT_EQ(DivFactor, 60);
    EXPECT_EQ(undo.cursor, 2) << "Undo_Load moves neither cursor nor top";
    EXPECT_EQ(undo.top, 2);
}

TEST_F(Undo, AnchorOnlySnapshotClearsObjectsAndJoints) {
    ClearAll();
    UpdateAll(0);
    SaveUndo(0);
    EXPECT_EQ(undo.entries[0]->object_count, 1);
    EXPECT_EQ(undo.entries[0]->joint_count, 0);
    EXPECT_EQ(undo.entries[0]->joint_recs[0].type, 0) << "no joint record";

    const int16_t a = AddBox(1, 100, 100, 10, 10), b = AddCircle(1, 130, 100, 8);
    AddJoint(a, b, b2Vec2(5.5f, 5), b2Vec2(6.5f, 5), true);
    AddJoint(boxindex[0], a, b2Vec2(5, 5), b2Vec2(), false);
    Undo_Load(0);
    EXPECT_EQ(nboxes, 1);
    EXPECT_EQ(njoints, 0);
    for (int s = 256; s < 262; s++) {
        if (Spr(s)) {
            EXPECT_EQ(Spr(s)->visible, 0) << "marker " << s;
        }
    }
}

// After removals, table slots and list positions differ; joints are stored by list position and
// come back in table order on slots 0, 1, 2 between the same objects.
TEST_F(Undo, JointsComeBackInTableOrderBetweenTheSameObjects) {
    const int16_t a = AddBox(1, 60, 100, 10, 10);
    const int16_t b = AddBox(1, 100, 100, 11, 11);
    const int16_t c = AddCircle(1, 140, 100, 12);
    const int16_t d = AddBox(0, 180, 100, 13, 13);
    AddJoint(a, b, b2Vec2(4, 5), b2Vec2(), false);              // slot 0
    AddJoint(b, c, b2Vec2(5, 5), b2Vec2(7, 5), true);           // slot 1
    AddJoint(c, d, b2Vec2(7.5f, 5), b2Vec2(), false);           // slot 2
    AddJoint(boxindex[0], d, b2Vec2(9, 5), b2Vec2(9, 4), true); // slot 3
    boxes[a].state = 2;  // removing a takes joint slot 0 with it and moves d to a's place
    UpdateAll(0);
    ASSERT_EQ(njoints, 3);
    ASSERT_EQ(joints[0].slot, 3);
    ASSERT_EQ(boxindex[5], d);

    std::vector<b2Vec2> anchors;
    for (int j = 0; j < njoints; j++)
        anchors.push_back((joints[j].revolute ? joints[j].revolute : joints[j].distance)->GetAnchorA());
    Undo_Save();
    Undo_Undo();  // rebuilds the world from the snapshot

    ASSERT_EQ(Sizes(), (std::vector<int>{13, 11, 12}));
    const int16_t nd = boxindex[5], nb = boxindex[6], nc = boxindex[7];
    ASSERT_EQ(njoints, 3);
    const int16_t want[3][2] = {{boxindex[0], nd}, {nb, nc}, {nc, nd}};
    const bool bar[3] = {true, true, false};
    for (int j = 0; j < 3; j++) {
        SCOPED_TRACE(j);
        EXPECT_EQ(joints[j].slot, j);
        EXPECT_EQ(joints[j].state, 1);
        EXPECT_EQ(joints[j].obj1, want[j][0]);
        EXPECT_EQ(joints[j].obj2, want[j][1]);
        EXPECT_EQ(joints[j].distance != nullptr, bar[j]);
        EXPECT_EQ(joints[j].revolute != nullptr, !bar[j]);
        const b2Joint* jt = bar[j] ? joints[j].distance : joints[j].revolute;
        EXPECT_NEAR(jt->GetAnchorA().x, anchors[j].x, 1e-5);
        EXPECT_NEAR(jt->GetAnchorA().y, anchors[j].y, 1e-5);
        EXPECT_EQ(Spr(256 + 2 * j)->visible, 1);
        if (bar[j]) {
            EXPECT_EQ(Spr(257 + 2 * j)->visible, 1);
        }
    }
    EXPECT_EQ(boxes[nd].jointcount, 2);
    EXPECT_EQ(boxes[nb].jointcount, 1);
    EXPECT_EQ(boxes[nc].jointcount, 2);
    for (int k = 0; k < 200; k++) ASSERT_EQ(freejoints[k], k);
    // A bar keeps its length.
    EXPECT_NEAR(b2Distance(joints[0].distance->GetAnchorA(), joints[0].distance->GetAnchorB()), 1.0f, 1e-4);
    // The anchor object survives every rebuild and keeps counting; the count never goes back to 0.
    EXPECT_EQ(boxes[boxindex[0]].jointcount, 2);
    boxes[boxindex[0]].jointcount = 255;
    Undo_Redo();
    EXPECT_EQ(boxes[boxindex[0]].jointcount, 255);
}

TEST_F(Undo, RestoredObjectsKeepAngleAndVelocities) {
    AddBox(1, 100, 100, 12, 6, 37);
    AddCircle(1, 160, 90, 9);
    Body(5)->SetTransform(Body(5)->GetPosition(), 1.2345678f);
    Body(5)->SetLinearVelocity(b2Vec2(1.5f, -2.25f));
    Body(5)->SetAngularVelocity(3.5f);
    Body(6)->SetTransform(b2Vec2(8.15f, 4.35f), 0.0f);
    Body(6)->SetAngularVelocity(-1.75f);
    Undo_Save();
    Undo_Undo();
    ASSERT_EQ(nboxes, 7);
    EXPECT_EQ(Body(5)->GetAngle(), 1.2345678f);
    EXPECT_EQ(Body(5)->GetLinearVelocity(), b2Vec2(1.5f, -2.25f));
    EXPECT_EQ(Body(5)->GetAngularVelocity(), 3.5f);
    EXPECT_EQ(boxes[boxindex[5]].halfh, 6);
    EXPECT_EQ(boxes[boxindex[6]].shape, 1);
    EXPECT_EQ(boxes[boxindex[6]].halfw, 9);
    EXPECT_NEAR(Body(6)->GetPosition().x, 8.15f, 1e-5);
    EXPECT_NEAR(Body(6)->GetPosition().y, 4.35f, 1e-5);
    EXPECT_EQ(Body(6)->GetAngularVelocity(), -1.75f);
}

}  // namespace
