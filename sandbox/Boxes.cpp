// Box objects: creation, per-frame refresh from the body, drawing.
#include "Boxes.h"

#include <cmath>

#include "KELlib.h"

// Ties rows of the object table to Box2D bodies. Creation claims a slot, builds the body and its
// fixture, and fills the row in pixels. From then on the body leads: each update copies its
// position and angle into the row, works out the corners, queues the outline on vector layer 3 and
// marks the row once it is out of bounds. The dynamic flag indexes this colour pair, so it must be
// 0 or 1.
const uint16_t colors[2] = {0xF800, 0xFFFF};

// Table angle n (512ths of a turn) to radians: 3.1415 / 256, slightly below pi / 256.
static const float kAngleToRadians = 0.012271484f;

// Body definition shared by boxes and circles: the slot as user data, awake, free to sleep.
b2Body* Phy_CreateBody(b2World* world, unsigned char dynamic, float x, float y, float angle, int16_t slot) {
    b2BodyDef def;
    def.type = dynamic == 1 ? b2_dynamicBody : b2_staticBody;
    def.position.Set(PixelsToWorld(x), PixelsToWorld(y));
    def.angle = angle;
    // Holds the slot number rather than a pointer, so a body must keep its table row for life.
    def.userData.pointer = (uintptr_t)slot;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.linearDamping = 0.0f;
    def.angularDamping = 0.0f;
    return world->CreateBody(&def);
}

// Box2D clones the shape, so callers can pass a local one.
void Phy_AddFixture(b2Body* body, const b2Shape* shape, float density) {
    b2FixtureDef def;
    def.shape = shape;
    def.friction = 0.3f;
    def.restitution = 0.3f;
    def.density = density;
    def.filter.categoryBits = 0x0001;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    def.isSensor = false;
    body->CreateFixture(&def);  // the mass follows from the density
}

// A box without extent makes no valid polygon, so 0 becomes 1; a negative size loses its sign, -12
// becoming 12.
static float RepairHalfSize(float v) {
    v = std::fabs(v);
    return v == 0.0f ? 1.0f : v;
}

void Phy_CreateBoxEx(b2World* world, unsigned char dynamic, float x, float y, float halfw, float halfh,
                     float angle) {
    int16_t slot = Phy_TakeSlot();
    if (slot < 0) return;
    halfw = RepairHalfSize(halfw);
    halfh = RepairHalfSize(halfh);

    box_type& r = boxes[slot];
    // Half sizes 12 and 8 give (12 + 1) * 1.5, cut to 19: the box is marked once its centre passes
    // y 359.
    r.margin = (int)(((double)std::fmax(halfw, halfh) + 1.0) * 1.5);
    r.state = OBJ_LIVE;
    r.shape = SHAPE_BOX;
    r.dynamic = dynamic;
    r.jointcount = 0;
    r.angle = (int)angle;

    r.body = Phy_CreateBody(world, dynamic, x, y, angle * kAngleToRadians, slot);
    b2PolygonShape shape;
    shape.SetAsBox(PixelsToWorld(halfw), PixelsToWorld(halfh));
    Phy_AddFixture(r.body, &shape, 1.0f);

    r.x = (int)x;
    r.y = (int)y;
    r.halfw = (int)halfw;
    r.halfh = (int)halfh;
}

void Phy_CreateBox(b2World* world, unsigned char dynamic, float x, float y, float halfw, float halfh) {
    Phy_CreateBoxEx(world, dynamic, x, y, halfw, halfh, 0.0f);
}

// Works in 1/256 pixel; the added 128 is half a pixel, so the shifts round to nearest. With c =
// 256, s = 0, centre (100, 50) and half sizes 10 and 4, A is (90, 54) and C is (110, 46).
void Phy_BoxCorners(int32_t x, int32_t y, int32_t w, int32_t h, int32_t angle, int32_t corners[8]) {
    const int32_t c = KEL_SIN[(angle + 128) & 511];
    const int32_t s = KEL_SIN[angle & 511];
    const int32_t X = x * 256 + 128;
    const int32_t Y = y * 256 + 128;
    corners[0] = (X - c * w - s * h) >> 8;  // A: local (-w, +h)
    corners[1] = (Y + c * h - s * w) >> 8;
    corners[2] = (X + c * w - s * h) >> 8;  // B: local (+w, +h)
    corners[3] = (Y + c * h + s * w) >> 8;
    corners[4] = (X + c * w + s * h) >> 8;  // C: local (+w, -h)
    corners[5] = (Y - c * h + s * w) >> 8;
    corners[6] = (X - c * w + s * h) >> 8;  // D: local (-w, -h)
    corners[7] = (Y - c * h - s * w) >> 8;
}

void Phy_UpdateBox(unsigned char slot) {
    box_type& r = boxes[slot];
    const float a = r.body->GetAngle();
    const b2Vec2 p = r.body->GetPosition();
    r.angle = Phy_TableAngle(a);
    r.x = Phy_ToPixel(p.x);
    r.y = Phy_ToPixel(p.y);
    Phy_BoxCorners(r.x, r.y, r.halfw, r.halfh, r.angle, r.corners);
    const int32_t* k = r.corners;
    ShowBox((short)k[0], (short)k[1], (short)k[2], (short)k[3], (short)k[4], (short)k[5], (short)k[6], (short)k[7],
            colors[r.dynamic]);
    CheckBoxOut(slot);
}

// Sets the state and nothing else; the body still exists afterwards.
void CheckBoxOut(short slot) {
    box_type& r = boxes[slot];
    if (r.y > r.margin + 340 || r.y < -8680 || r.x < -1360 || r.x > 1360) r.state = OBJ_REMOVE;
}

void ShowBox(short ax, short ay, short bx, short by, short cx, short cy, short dx, short dy, unsigned short colour) {
    // Four separate segments AB, BC, CD, DA, the last closing the outline. They are appended, so
    // the layer must be reset between frames.
    const int32_t edges[16] = {ax, ay, bx, by, bx, by, cx, cy, cx, cy, dx, dy, dx, dy, ax, ay};
    KEL_VectoAddLines(3, edges, 4, colour, 32);
}
