// The world's tables: object and joint records, their slots, joint removal, the destruction
// listener and the removal of bodies that are no longer finite.
#include "world.h"

#include <cstring>

#include "KELlib.h"
#include "slots.h"

box_type boxes[MAX_BOXES];
int32_t nboxes;
int16_t boxindex[MAX_BOXES];
int16_t freebox[MAX_BOXES];

joint_type joints[MAX_JOINTS];
uint8_t njoints;
int16_t freejoints[MAX_JOINT_SLOTS];
temp_joint_type temp_joint;

void InitTables() {
    std::memset(boxes, 0, sizeof boxes);
    std::memset(joints, 0, sizeof joints);
    for (int k = 0; k < MAX_BOXES; k++) freebox[k] = (int16_t)k;
    nboxes = 0;
    ResetJoints();
}

void ResetJoints() {
    for (int k = 0; k < MAX_JOINT_SLOTS; k++) freejoints[k] = (int16_t)k;
    njoints = 0;
}

int16_t Phy_TakeSlot() {
    if (nboxes >= MAX_BOXES) return NO_OBJECT;  // a full table refuses the creation
    int16_t slot = freebox[nboxes];
    boxindex[nboxes] = slot;
    nboxes += 1;
    return slot;
}

void FreeListPosition(int32_t i) {
    const int32_t n = nboxes - 1;
    freebox[n] = boxindex[i];
    boxindex[i] = boxindex[n];
    nboxes = n;
}

int FreeJointRecord() {
    for (int j = 0; j < MAX_JOINTS; j++)
        if (joints[j].state == JOINT_FREE) return j;
    return -1;
}

void RecordJoint(int j, int16_t a, int16_t b) {
    joints[j].state = JOINT_LIVE;
    joints[j].obj1 = a;
    joints[j].obj2 = b;
    joints[j].slot = (uint16_t)freejoints[njoints];
    CountJointOn(a);
    CountJointOn(b);
    njoints++;
}

void CountJointOn(int16_t obj) {
    if (boxes[obj].jointcount < 255) boxes[obj].jointcount++;
}

static void HideSprite(uint16_t id) {
    KEL_SpriteEntry* e = kel_sprites[id];
    if (e) e->visible = 0;
}

void DeleteJoint(short j) {
    joint_type& r = joints[j];
    const uint16_t s = r.slot;
    HideSprite(PinMarkerSlot(s, 0));
    r.revolute = nullptr;
    r.state = JOINT_FREE;
    if (r.distance) {
        r.distance = nullptr;
        HideSprite(PinMarkerSlot(s, 1));
    }
    const int n = njoints - 1;
    joints[j] = joints[n];
    freejoints[n] = (int16_t)s;
    njoints = (uint8_t)n;
    joints[n].state = JOINT_FREE;
}

MyDestructionListener destruction_listener;

void MyDestructionListener::SayGoodbye(b2Joint* joint) {
    for (int j = 0; j < njoints; j++) {
        if (joints[j].revolute == joint || joints[j].distance == joint) {
            DeleteJoint((short)j);
            return;
        }
    }
}

void MyDestructionListener::SayGoodbye(b2Fixture*) {}

// A finite value times zero is a zero, an infinite or NaN one gives NaN: the sum of the six
// products is zero exactly when all six are finite (one test a body instead of six).
static bool BodyIsFinite(const b2Body* b) {
    const b2Vec2 p = b->GetPosition(), v = b->GetLinearVelocity();
    const float zero = p.x * 0.0f + p.y * 0.0f + b->GetAngle() * 0.0f + v.x * 0.0f + v.y * 0.0f +
                       b->GetAngularVelocity() * 0.0f;
    return zero == 0.0f;
}

int RemoveNonFiniteBodies() {
    // Box2D can, in rare pile-ups, leave a body at a NaN position; the next step would abort the
    // program. Such objects are marked so that the update that follows destroys them (with their
    // joints); the anchor object is put back in its place instead, since joints rely on it.
    int found = 0;
    for (int32_t i = 0; i < nboxes; i++) {
        box_type& r = boxes[boxindex[i]];
        if (r.state == OBJ_FREE || !r.body || BodyIsFinite(r.body)) continue;
        found++;
        if (i == 0) {
            // A static body ignores velocity setters; turning it static again zeroes them.
            r.body->SetType(b2_dynamicBody);
            r.body->SetType(b2_staticBody);
            r.body->SetTransform(b2Vec2(PixelsToWorld(241), PixelsToWorld(321)), 0.0f);
        } else {
            r.state = OBJ_REMOVE;
        }
    }
    return found;
}
