// The sandbox's spine: editor state, world set-up, frame loop, per-frame update.
#pragma once
#include <cstdint>
#include <box2d/box2d.h>

#include "kel_host.h"
#include "tools.h"
#include "world.h"

// Who took the stylus gesture under way (touch_owner, the stored value): nobody yet; the menu bar
// or a shortcut key, so the active tool does not act on it; the active tool, so the menu bar's
// knob and buttons do not.
enum : uint8_t { TOUCH_NOBODY = 0, TOUCH_MENU = 1, TOUCH_TOOL = 2 };

struct Box2D_Stuff_type {
    b2World* world;
    uint8_t tool;  // a ToolCode (tools.h)
    uint8_t running;
    uint8_t move_choice;
    uint8_t plot_choice;
    uint8_t new_dynamic;
    uint8_t joint_centers;
    int32_t start_x, start_y;
    int16_t saved_gravity;
    uint8_t touch_owner;  // TOUCH_NOBODY, TOUCH_MENU or TOUCH_TOOL
};

// The tilt reading; only the first two fields (TiltX, TiltY, shared with the sensor thread) are
// the system's.
struct _SENSORDATA : KEL_Tilt {
    int16_t Orientation;
    int16_t Reserved;
};

extern Box2D_Stuff_type Box2D_Stuff;
extern b2Vec2 gravity;
extern _SENSORDATA tilt_reading;
// Time-of-impact events Box2D's continuous pass solves in one step of the sandbox's world; past
// them, the bodies with an event pending are held where it would leave them for the rest of the
// step. A count, not a time, so that every run of a scene steps alike: 200, one for every object
// a full table holds (a step where each flies into a wall at once stays Box2D's own), which keeps
// the wedged states' frames within 33 ms here.
extern const int32_t kTOIEventBudget;

int SandboxMain();
// A clip's palette keeps the anti-aliased edges of the outlines over the black world exact where
// it has room (KEL_ClipBlends).
void SetClipColours();
void InitWorld();
void InitGround();
void UpdateAll(unsigned char full);
void WakeUpAll();
void Gui_CheckAction();

// One frame of the main loop, from emptying vector layer 3 to the refresh.
void RunFrame();
// Gravity from the tilt reading into the world; wakes every body when it changed since last frame.
void UpdateGravity();

// Gravity from the tilt reading and the gravity setting; a divisor of 0 gives 0.
b2Vec2 GravityFromTilt(int16_t tiltx, int16_t tilty, int16_t divisor);
