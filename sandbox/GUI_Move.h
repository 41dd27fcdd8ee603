// Picking, and the move, angle and delete tools.
#pragma once
#include <cstdint>
#include <box2d/box2d.h>

struct move_type {
    int16_t obj;
    uint8_t shape;
    uint8_t dynamic;
    int16_t obj_x, obj_y;
    int16_t touch_x, touch_y;
    int16_t angle;
    int16_t size_x, size_y;
};

extern move_type move;
extern b2MouseJoint* m_mouseJoint;

// 1 when screen point (sx, sy) lies in the object in slot obj.
int Gui_PointInObject(int16_t obj, int32_t sx, int32_t sy);
int16_t GetTouched();
void SetObjectPos(uint16_t obj, int16_t x, int16_t y);
void Gui_CheckMove();
void Gui_CheckAngle();
void Gui_CheckDelete();

// Ends the move gesture's mouse joint, if any: the joint is destroyed and the dragged body keeps
// half of its linear velocity. Safe when the joint's body is already gone.
void Gui_DropMouseJoint();
