// The world's tables: the object and joint records that mirror the Box2D bodies and joints, their
// free-slot stacks, the removal of joints and of bodies that are no longer finite, and the
// destruction listener that keeps the joint table in step with the world.
#pragma once
#include <cstdint>
#include <box2d/box2d.h>

#include "scale.h"

enum { MAX_BOXES = 200, MAX_JOINTS = 100, MAX_JOINT_SLOTS = 200 };
// An object slot that names no object: nothing under the stylus, nothing held, a full table.
enum : int16_t { NO_OBJECT = -1 };

// box_type.state: the per-frame update destroys an object marked for removal and frees its slot.
enum : uint8_t { OBJ_FREE = 0, OBJ_LIVE = 1, OBJ_REMOVE = 2 };
// box_type.shape, as the scene files hold it.
enum : uint8_t { SHAPE_BOX = 0, SHAPE_CIRCLE = 1 };
// joint_type.state.
enum : uint8_t { JOINT_FREE = 0, JOINT_LIVE = 1 };

struct box_type {
    uint8_t state;    // OBJ_FREE, OBJ_LIVE or OBJ_REMOVE
    uint8_t shape;    // SHAPE_BOX or SHAPE_CIRCLE
    uint8_t dynamic;  // 1 dynamic, 0 static; index into colors
    int32_t x, y;
    int32_t halfw, halfh;
    int32_t margin;
    int32_t angle;       // 512ths of a turn
    int32_t corners[8];  // A.x, A.y, B.x, B.y, C.x, C.y, D.x, D.y
    b2Body* body;
    uint8_t jointcount;
};

struct joint_type {
    uint8_t state;  // JOINT_FREE or JOINT_LIVE
    b2Joint* revolute;
    b2Joint* distance;
    int16_t obj1, obj2;
    uint16_t slot;
};

struct temp_joint_type {
    int16_t obj;
    int16_t x, y;
};

extern box_type boxes[MAX_BOXES];
extern int32_t nboxes;
extern int16_t boxindex[MAX_BOXES];
extern int16_t freebox[MAX_BOXES];

extern joint_type joints[MAX_JOINTS];
extern uint8_t njoints;
extern int16_t freejoints[MAX_JOINT_SLOTS];
extern temp_joint_type temp_joint;

// Both tables empty, every slot free.
void InitTables();
// The joint table empty, every joint slot free (the object table is left alone).
void ResetJoints();

// Takes the next free slot and appends it to boxindex; -1 when the table is full.
int16_t Phy_TakeSlot();
// Frees the object at list position i: the last list entry moves into the hole.
void FreeListPosition(int32_t i);

// The lowest free joint record, or -1 when all are in use.
int FreeJointRecord();
// Records joint j between objects a and b: the next free joint slot, one more joint counted on
// each object; the caller has set its Box2D joint.
void RecordJoint(int j, int16_t a, int16_t b);
// One more joint on object obj. The count never goes down: the anchor object keeps its count
// through every rebuild, so it stops at 255 instead of wrapping to 0.
void CountJointOn(int16_t obj);
// Removes joint record j and hides its markers; the caller destroys the Box2D joint first.
void DeleteJoint(short j);

// Marks for removal every object whose body is no longer finite (the anchor object is put back
// instead); returns how many were found. Runs after each world step.
int RemoveNonFiniteBodies();

class MyDestructionListener : public b2DestructionListener {
public:
    ~MyDestructionListener() override {}
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;
};
// The one listener every world of the sandbox is given (tests and benchmarks too).
extern MyDestructionListener destruction_listener;
