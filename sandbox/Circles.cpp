// Circle objects: creation, per-frame refresh from the body, drawing with a rotation cross.
#include "Circles.h"

#include "Boxes.h"
#include "KELlib.h"

// Gives circles the same life as boxes, sharing their body, fixture and bounds helpers. Creation
// fills a claimed slot, or does nothing when none is free; each update reads the body back into
// the row, queues a filled disc with a turning cross, and then tests the bounds.
void Phy_CreateCircle(b2World* world, unsigned char dynamic, float x, float y, float radius) {
    int16_t slot = Phy_TakeSlot();
    if (slot < 0) return;
    box_type& r = boxes[slot];

    float worldradius;
    // The floor keeps the body and the drawn disc from vanishing; margin 5 is the same radius + 3
    // as below.
    if (radius < 2.0f) {  // also catches negative radii
        worldradius = 0.1f;
        radius = 2.0f;
        r.margin = 5;
    } else {
        worldradius = PixelsToWorld(radius);
        r.margin = (int)(radius + 3.0);
    }
    r.state = OBJ_LIVE;
    r.shape = SHAPE_CIRCLE;
    r.dynamic = dynamic;
    r.jointcount = 0;
    r.angle = 0;

    r.body = Phy_CreateBody(world, dynamic, x, y, 0.0f, slot);
    b2CircleShape shape;
    shape.m_radius = worldradius;
    shape.m_p.Set(0.0f, 0.0f);
    Phy_AddFixture(r.body, &shape, 0.125f);

    r.x = (int)x;
    r.y = (int)y;
    r.halfw = (int)radius;
}

void Phy_UpdateCircle(unsigned char slot) {
    box_type& r = boxes[slot];
    // The rotation goes straight to the drawing; a circle's angle field stays 0.
    const int32_t n = Phy_TableAngle(r.body->GetAngle());
    const b2Vec2 p = r.body->GetPosition();
    r.x = Phy_ToPixel(p.x);
    r.y = Phy_ToPixel(p.y);
    ShowCircle((short)r.x, (short)r.y, (short)r.halfw, (unsigned short)n, colors[r.dynamic]);
    CheckBoxOut(slot);
}

// The mask also handles negative angles: -1 arrives as 65535 and still selects entry 511.
void ShowCircle(short x, short y, short radius, unsigned short angle, unsigned short colour) {
    KEL_VectoAddCircle(3, x, y, radius, colour, 0xF81F, 32);
    // Each arm is a quarter radius, so radius 14 gives 3 and a radius below 4 shrinks the cross to
    // a point.
    const int32_t q = radius / 4;
    const int32_t dx = (KEL_SIN[(angle + 128) & 511] * q) >> 8;
    const int32_t dy = (KEL_SIN[angle & 511] * q) >> 8;
    KEL_VectoAddLine(3, x - dx, y - dy, x + dx, y + dy, colour, 32);
    KEL_VectoAddLine(3, x - dy, y + dx, x + dy, y - dx, colour, 32);
}
