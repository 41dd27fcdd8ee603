// Circle objects.
#pragma once
#include <box2d/box2d.h>

// Creates, refreshes and draws circle objects, with positions and radii given in pixels.
void Phy_CreateCircle(b2World* world, unsigned char dynamic, float x, float y, float radius);
void Phy_UpdateCircle(unsigned char slot);
void ShowCircle(short x, short y, short radius, unsigned short angle, unsigned short colour);
