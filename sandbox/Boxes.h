// Box objects: creation, refresh from the body, drawing; helpers shared with circles.
#pragma once
#include <cstdint>
#include <box2d/box2d.h>

#include "world.h"

extern const uint16_t colors[2];  // static red, dynamic white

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
inline int32_t Phy_ToPixel(float w) { return (short)WorldToPixels(w); }
// Screen corners A, B, C, D of a box centred at (x, y) with half sizes w, h, turned by angle.
void Phy_BoxCorners(int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, int32_t corners[8]);
