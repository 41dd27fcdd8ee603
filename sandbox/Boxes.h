// Object and joint tables; box objects.
#pragma once
#include <cstdint>
#include <box2d/box2d.h>

enum { MAX_BOXES = 200, MAX_JOINTS = 100, MAX_JOINT_SLOTS = 200 };

struct box_type {
    uint8_t state;    // 0 free, 1 live, 2 marked for removal
    uint8_t shape;    // 0 box, 1 circle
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
    uint8_t state;  // 0 free, 1 joint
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

extern const uint16_t colors[2];  // static red, dynamic white

// Takes the next free slot and appends it to boxindex; -1 when the table is full.
int16_t Phy_TakeSlot();

void Phy_CreateBoxEx(b2World* world, unsigned char dynamic, float x, float y, float halfw, float halfh, float angle);
void Phy_CreateBox(b2World* world, unsigned char dynamic, float x, float y, float halfw, float halfh);
void Phy_UpdateBox(unsigned char slot);
void CheckBoxOut(short slot);
void ShowBox(short ax, short ay, short bx, short by, short cx, short cy, short dx, short dy, unsigned short colour);

// Shared by boxes and circles.
// A body at pixel (x, y), angle in radians, the slot as user data; dynamic == 1 makes it dynamic.
b2Body* Phy_CreateBody(b2World* world, unsigned char dynamic, float x, float y, float angle, int16_t slot);
// One fixture with the sandbox's friction, restitution and collision filter.
void Phy_AddFixture(b2Body* body, const b2Shape* shape, float density);
// The single-precision pi used when reading angles back from a body.
constexpr float kBodyPi = 3.14159274f;
// Body angle (radians) to the table angle in 512ths of a turn, truncated toward zero. Inline, as
// Phy_ToPixel: every object and joint goes through them every frame.
inline int32_t Phy_TableAngle(float radians) { return (int)(radians * 256.0 / kBodyPi); }
// World value to pixels: truncated, then wrapped to 16 bits.
inline int32_t Phy_ToPixel(float w) { return (short)(int)(w * 20.0); }
// Screen corners A, B, C, D of a box centred at (x, y) with half sizes w, h, turned by angle.
void Phy_BoxCorners(int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, int32_t corners[8]);
