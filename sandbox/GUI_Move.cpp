// Picking, and the move, angle and delete tools of the move tab.
#include "GUI_Move.h"

#include "Boxes.h"
#include "KELlib.h"
#include "main.h"
#include "slots.h"

move_type move = {NO_OBJECT, 0, 0, 0, 0, 0, 0, 0, 0, 0};
b2MouseJoint* m_mouseJoint = nullptr;

namespace {

int InCircle(const box_type& r, int32_t sx, int32_t sy) {
    const int64_t dx = (int64_t)sx - r.x;
    const int64_t dy = (int64_t)sy - r.y;
    const int64_t rad = r.halfw;
    return dx * dx + dy * dy < rad * rad;
}

// Inside when the point lies on the inner side of (or on) each of the four edges A-B-C-D-A.
int InBox(const box_type& r, int32_t sx, int32_t sy) {
    for (int i = 0; i < 4; i++) {
        const int32_t xi = r.corners[2 * i], yi = r.corners[2 * i + 1];
        const int n = (i + 1) & 3;
        const int32_t xn = r.corners[2 * n], yn = r.corners[2 * n + 1];
        if ((sy - yi) * (xn - xi) - (sx - xi) * (yn - yi) > 0) return 0;
    }
    return 1;
}

// First user object (list position 1 on) under the stylus, or NO_OBJECT.
int16_t FirstUnderStylus() {
    for (int32_t i = 1; i < nboxes; i++) {
        const int16_t s = boxindex[i];
        if (Gui_PointInObject(s, Stylus.x, Stylus.y)) return s;
    }
    return NO_OBJECT;
}

// Wakes a body and stops its linear motion after it was placed by hand.
void Settle(b2Body* body) {
    body->SetAwake(true);
    body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
}

int JointInWorld(const b2Joint* joint) {
    for (b2Joint* j = Box2D_Stuff.world->GetJointList(); j; j = j->GetNext())
        if (j == joint) return 1;
    return 0;
}

void TakeForMove(int16_t obj) {
    box_type& r = boxes[obj];
    move.obj = obj;
    Box2D_Stuff.touch_owner = TOUCH_TOOL;
    move.touch_x = Stylus.x;
    move.touch_y = Stylus.y;
    move.obj_x = (int16_t)r.x;
    move.obj_y = (int16_t)r.y;
    if (r.dynamic != 1 || Box2D_Stuff.running != 1) return;
    // A safety net: every gesture that made a joint ends with a release (or the play key),
    // which drops it, so no joint is left here in the program; a caller that skipped the
    // release still never gets two joints on one stylus.
    Gui_DropMouseJoint();
    b2MouseJointDef def;
    def.bodyA = boxes[boxindex[0]].body;
    def.bodyB = r.body;
    def.collideConnected = false;
    def.target.Set(PixelsToWorld(Stylus.x), PixelsToWorld(Stylus.y));
    def.maxForce = 200.0f * r.body->GetMass();
    b2LinearStiffness(def.stiffness, def.damping, 5.0f, 0.7f, def.bodyA, def.bodyB);
    m_mouseJoint = (b2MouseJoint*)Box2D_Stuff.world->CreateJoint(&def);
}

void DragHeld() {
    box_type& r = boxes[move.obj];
    WakeUpAll();
    if (r.dynamic == 1 && Box2D_Stuff.running == 1 && m_mouseJoint) {
        m_mouseJoint->SetTarget(b2Vec2(PixelsToWorld(Stylus.x), PixelsToWorld(Stylus.y)));
        return;
    }
    const int16_t nx = (int16_t)(move.obj_x + Stylus.x - move.touch_x);
    const int16_t ny = (int16_t)(move.obj_y + Stylus.y - move.touch_y);
    r.body->SetTransform(b2Vec2(PixelsToWorld(nx), PixelsToWorld(ny)), r.body->GetAngle());
    Settle(r.body);
}

void TakeForAngle(int16_t obj) {
    box_type& r = boxes[obj];
    move.obj = obj;
    Box2D_Stuff.touch_owner = TOUCH_TOOL;
    const int32_t a0 = KEL_GetAngle(r.x, r.y, Stylus.x, Stylus.y);
    move.angle = (int16_t)(-r.angle - a0);
}

void TurnHeld() {
    box_type& r = boxes[move.obj];
    WakeUpAll();
    const int32_t a = KEL_GetAngle(r.x, r.y, Stylus.x, Stylus.y);
    r.angle = move.angle + a;
    const float radians = (float)(-(r.angle * 3.1415 / 256));
    r.body->SetTransform(b2Vec2(PixelsToWorld(r.x), PixelsToWorld(r.y)), radians);
    Settle(r.body);
}

// Removes the first joint whose marker is under the stylus; 1 when one was removed.
int DeleteTouchedJoint() {
    for (int j = 0; j < njoints; j++) {
        const joint_type& jr = joints[j];
        if (jr.state != JOINT_LIVE) continue;
        const int hit = KEL_SpriteTouched(PinMarkerSlot(jr.slot, 0)) ||
                        (jr.distance && KEL_SpriteTouched(PinMarkerSlot(jr.slot, 1)));
        if (!hit) continue;
        Box2D_Stuff.world->DestroyJoint(jr.revolute ? jr.revolute : jr.distance);
        DeleteJoint((short)j);
        return 1;
    }
    return 0;
}

}  // namespace

int Gui_PointInObject(int16_t obj, int32_t sx, int32_t sy) {
    const box_type& r = boxes[obj];
    return r.shape == SHAPE_CIRCLE ? InCircle(r, sx, sy) : InBox(r, sx, sy);
}

int16_t GetTouched() {
    if (nboxes <= 1) return NO_OBJECT;
    return FirstUnderStylus();
}

void SetObjectPos(uint16_t obj, int16_t x, int16_t y) {
    b2Body* body = boxes[obj].body;
    body->SetTransform(b2Vec2(PixelsToWorld(x), PixelsToWorld(y)), body->GetAngle());
    Settle(body);
}

void Gui_DropMouseJoint() {
    if (!m_mouseJoint) return;
    // The joint is gone already when its body was destroyed during the gesture.
    if (JointInWorld(m_mouseJoint)) {
        b2Body* body = m_mouseJoint->GetBodyB();
        Box2D_Stuff.world->DestroyJoint(m_mouseJoint);
        body->SetLinearVelocity(0.5f * body->GetLinearVelocity());
    }
    m_mouseJoint = nullptr;
}

// The held object was removed during the gesture (its body is gone): let go of it.
static bool HeldObjectGone() { return move.obj != NO_OBJECT && boxes[move.obj].state != OBJ_LIVE; }

void Gui_CheckMove() {
    if (!Stylus.held) {
        if (Stylus.released) Gui_DropMouseJoint();
        move.obj = NO_OBJECT;
        return;
    }
    if (HeldObjectGone()) {
        Gui_DropMouseJoint();
        move.obj = NO_OBJECT;
    }
    if (move.obj == NO_OBJECT) {
        const int16_t obj = FirstUnderStylus();
        if (obj == NO_OBJECT) return;
        TakeForMove(obj);
    }
    DragHeld();
}

void Gui_CheckAngle() {
    if (!Stylus.held) {
        move.obj = NO_OBJECT;
        return;
    }
    if (HeldObjectGone()) move.obj = NO_OBJECT;
    if (move.obj == NO_OBJECT) {
        const int16_t obj = FirstUnderStylus();
        if (obj == NO_OBJECT) return;
        TakeForAngle(obj);
    }
    TurnHeld();
}

void Gui_CheckDelete() {
    if (!Stylus.pressed) {
        move.obj = NO_OBJECT;
        return;
    }
    if (DeleteTouchedJoint()) return;
    const int16_t obj = FirstUnderStylus();
    if (obj == NO_OBJECT) {
        move.obj = NO_OBJECT;
        return;
    }
    WakeUpAll();
    boxes[obj].state = OBJ_REMOVE;
    Box2D_Stuff.touch_owner = TOUCH_TOOL;
    move.obj = obj;
}
