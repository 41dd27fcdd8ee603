// The scale between the screen and the world: 20 pixels per world unit.
#pragma once
#include <cstdint>

// Screen pixels per world unit, the one scale between the screen and Box2D.
constexpr double PIXELS_PER_UNIT = 20.0;
// Pixels to world units, the quotient rounded to float once (for a float, or an integer of fewer
// than 25 bits, the same float that a division in float gives).
inline float PixelsToWorld(double pixels) { return (float)(pixels / PIXELS_PER_UNIT); }
// World units to whole pixels, the exact product truncated toward zero.
inline int32_t WorldToPixels(float world) { return (int)(world * PIXELS_PER_UNIT); }
