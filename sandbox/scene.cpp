// A scene taken from the live world and rebuilt into it (see scene.h).
#include "scene.h"

#include <cstring>

#include "Boxes.h"
#include "Circles.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "main.h"
#include "slots.h"

static_assert((int)SCENE_MAX_OBJECTS == (int)MAX_BOXES && (int)SCENE_MAX_JOINTS == (int)MAX_JOINTS,
              "a scene holds every object and joint the tables can");

// ---------------------------------------------------------------------------------------------
// Records.

void SaveBoxes(box_savetype* recs) {
    if (nboxes < 2) return;
    for (int32_t i = 1; i < nboxes; i++) {
        const box_type& o = boxes[boxindex[i]];
        const b2Vec2 p = o.body->GetPosition();
        const b2Vec2 v = o.body->GetLinearVelocity();
        box_savetype& r = recs[i];
        r.shape = o.shape;
        r.dynamic = o.dynamic;
        r.x = (float)(p.x * PIXELS_PER_UNIT);
        r.y = (float)(p.y * PIXELS_PER_UNIT);
        r.w = (float)o.halfw;
        r.h = (float)o.halfh;
        r.angle = Fat_FitAngle(o.body->GetAngle());
        r.vx = v.x;
        r.vy = v.y;
        r.omega = o.body->GetAngularVelocity();
    }
}

// An anchor within the file's distance from its object, judged from the position SaveBoxes
// writes for it. The anchor object (position 0) never moves: its anchors stay as they are.
static void FitAnchor(float* anchor, int16_t obj, int16_t position) {
    if (position <= 0) return;
    const b2Vec2 p = boxes[obj].body->GetPosition();
    Fat_FitAnchor(anchor, (float)(p.x * PIXELS_PER_UNIT), (float)(p.y * PIXELS_PER_UNIT));
}

void SaveJoints(joint_savetype* recs) {
    // Object slot -> position in boxindex order.
    int16_t position[MAX_BOXES];
    for (int k = 0; k < MAX_BOXES; k++) position[k] = -1;
    for (int32_t i = 0; i < nboxes; i++) position[boxindex[i]] = (int16_t)i;
    for (int j = 0; j < njoints; j++) {
        const joint_type& jt = joints[j];
        joint_savetype& r = recs[j];
        std::memset(&r, 0, sizeof r);
        r.type = jt.revolute != nullptr ? JOINT_PIN : JOINT_BAR;
        r.a = position[jt.obj1];
        r.b = position[jt.obj2];
        const b2Joint* joint = jt.revolute != nullptr ? jt.revolute : jt.distance;
        const b2Vec2 a1 = joint->GetAnchorA();
        r.anchor1[0] = a1.x;
        r.anchor1[1] = a1.y;
        FitAnchor(r.anchor1, jt.obj1, r.a);
        if (r.type == JOINT_BAR) {
            const b2Vec2 a2 = joint->GetAnchorB();
            r.anchor2[0] = a2.x;
            r.anchor2[1] = a2.y;
            FitAnchor(r.anchor2, jt.obj2, r.b);
        }
    }
}

void LoadBoxes(short count, const box_savetype* recs) {
    ClearAll();
    UpdateAll(0);
    b2World* world = Box2D_Stuff.world;
    for (int i = 1; i < count; i++) {
        const box_savetype& r = recs[i];
        // Only 1 means dynamic; the table keeps 0 or 1, which index the outline colours.
        const unsigned char dynamic = r.dynamic == 1 ? 1 : 0;
        const int32_t before = nboxes;
        if (r.shape != SHAPE_BOX)
            Phy_CreateCircle(world, dynamic, r.x, r.y, r.w);
        else
            Phy_CreateBoxEx(world, dynamic, r.x, r.y, r.w, r.h, r.angle);
        if (nboxes == before) break;  // the table is full
        b2Body* body = boxes[boxindex[nboxes - 1]].body;
        body->SetTransform(b2Vec2(PixelsToWorld(r.x), PixelsToWorld(r.y)), r.angle);
        body->SetLinearVelocity(b2Vec2(r.vx, r.vy));
        body->SetAngularVelocity(r.omega);
    }
}

static void CreatePinMarker(uint32_t sprite) {
    KEL_CreateSprite(sprite, pin_spr, (int16_t)pin_spr->width, (int16_t)pin_spr->height, 0, 0);
}

void LoadJoints(short count, const joint_savetype* recs) {
    ResetJoints();
    b2World* world = Box2D_Stuff.world;
    for (int k = 0; k < count && njoints < MAX_JOINTS; k++) {
        const joint_savetype& r = recs[k];
        // Records come from our own snapshots or from checked files; this only guards the tables.
        if (r.a < 0 || r.a >= nboxes || r.b < 0 || r.b >= nboxes || r.a == r.b) continue;
        const int n = njoints;
        joint_type& jt = joints[n];
        const uint16_t s = (uint16_t)freejoints[n];  // the slot RecordJoint gives it
        const int16_t objA = boxindex[r.a], objB = boxindex[r.b];
        b2Body* bodyA = boxes[objA].body;
        b2Body* bodyB = boxes[objB].body;
        const b2Vec2 anchor1(r.anchor1[0], r.anchor1[1]);
        if (r.type == JOINT_PIN) {
            b2RevoluteJointDef def;
            def.Initialize(bodyA, bodyB, anchor1);
            def.userData.pointer = (uintptr_t)n;
            jt.revolute = world->CreateJoint(&def);
            jt.distance = nullptr;
            CreatePinMarker(PinMarkerSlot(s));
        } else {
            b2DistanceJointDef def;
            def.Initialize(bodyA, bodyB, anchor1, b2Vec2(r.anchor2[0], r.anchor2[1]));
            def.collideConnected = true;
            def.userData.pointer = (uintptr_t)n;
            jt.distance = world->CreateJoint(&def);
            jt.revolute = nullptr;
            CreatePinMarker(PinMarkerSlot(s, 0));
            CreatePinMarker(PinMarkerSlot(s, 1));
        }
        RecordJoint(n, objA, objB);
    }
}

// ---------------------------------------------------------------------------------------------
// The thumbnail.

static void SetQuitVisible(uint8_t visible) {
    if (kel_sprites[SPR_QUIT] != nullptr) kel_sprites[SPR_QUIT]->visible = visible;
}

void Save_SampleThumb(const uint16_t* screen, uint16_t* thumb) {
    for (int ty = 0; ty < SCENE_THUMB_H; ty++) {
        for (int tx = 0; tx < SCENE_THUMB_W; tx++) {
            uint16_t pixel = 0;
            for (int y = 6 * ty; y < 6 * ty + 6 && pixel == 0; y++)
                for (int x = 6 * tx; x < 6 * tx + 6 && pixel == 0; x++) pixel = screen[y * KEL_SCREEN_W + x];
            thumb[ty * SCENE_THUMB_W + tx] = pixel;
        }
    }
}

void CreateMini(uint16_t* thumb) {
    UpdateAll(1);
    kel_usewulines = 0;
    SetQuitVisible(0);
    // A notice on screen (an earlier save's, the first steps') is no part of the scene; it stays
    // on screen for the rest of its time, also when the page keeps its world every few seconds.
    Gui_LeaveNoticeOut();
    kel_whenrefresh(0, 1023);
    KEL_ResetVecto(3);
    kel_usewulines = 1;
    SetQuitVisible(1);
    Save_SampleThumb(kel_buffer, thumb);
}

// ---------------------------------------------------------------------------------------------
// Capture and restore.

void Scene_Capture(Scene* scene, SceneCapture how) {
    std::memset(scene, 0, sizeof *scene);
    if (how == SCENE_WITH_THUMBNAIL) {
        CreateMini(scene->thumb);
    } else if (how == SCENE_BLACK_THUMBNAIL) {
        UpdateAll(1);
        KEL_ResetVecto(3);
    }
    scene->version = 1;
    scene->gravity_word = Box2D_Stuff.saved_gravity;
    scene->object_count = (uint16_t)nboxes;
    SaveBoxes(scene->objects);
    scene->joint_count = njoints;
    SaveJoints(scene->joint_recs);
}

void Scene_Restore(const Scene& scene) {
    Gui_SetGravity(scene.gravity_word);
    LoadBoxes((short)scene.object_count, scene.objects);
    LoadJoints((short)scene.joint_count, scene.joint_recs);
}
