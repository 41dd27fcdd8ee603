// Per-frame stylus and key state, sprite hit tests and sprite dragging.
#pragma once
#include "kel_types.h"

struct KEL_StylusType {
    uint8_t held;
    uint8_t released;
    uint8_t pressed;
    int16_t x, y;
    int16_t dx, dy;
};

struct KEL_MovedSpriteType {
    uint8_t active;
    uint16_t id;
    uint16_t idle;
};

struct KEL_PadInfoType {  // raw key flags written by the window procedure
    uint8_t enter;
};

struct KEL_PadType {  // per-frame key state
    uint8_t enter;
    uint8_t enter_pressed;
    uint8_t enter_previous;
};

extern KEL_StylusType Stylus;
extern KEL_MovedSpriteType KEL_MovedSprite;
extern KEL_PadInfoType PadInfo;
extern KEL_PadType Pad;

// Raw stylus state of the host shell (engine/host/kel_main.cpp).
extern uint8_t stylusheld;
extern uint8_t stylustoggle;
extern int16_t stylusx, stylusy;
extern int16_t stylusmove;

void KEL_InitStylus();
void KEL_UpdateInput();
int KEL_SpriteTouched(uint16_t slot);
uint8_t KEL_SpriteTouchedPix(uint16_t slot);
int KEL_MoveSpriteEx(uint16_t slot, uint8_t follow, uint8_t pixeltest);
