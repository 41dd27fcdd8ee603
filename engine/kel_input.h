// Per-frame stylus and key state, sprite hit tests and sprite dragging.
#pragma once
#include "kel_types.h"

// Virtual keys, numbered as on the handheld's platform: digits and letters are their upper-case
// ASCII codes ('0'..'9', 'A'..'Z').
enum {
    KEL_VK_RETURN = 0x0D,
    KEL_VK_ESCAPE = 0x1B,
    KEL_VK_SPACE = 0x20,
    KEL_VK_LEFT = 0x25,
    KEL_VK_UP = 0x26,
    KEL_VK_RIGHT = 0x27,
    KEL_VK_DOWN = 0x28,
    KEL_VK_F9 = 0x78,
    KEL_VK_F11 = 0x7A,
    KEL_VK_F12 = 0x7B,
};

// Modifier flags of a key message's lparam.
enum { KEL_KEY_CTRL = 1, KEL_KEY_SHIFT = 2, KEL_KEY_ALT = 4, KEL_KEY_REPEAT = 8 /* held down: auto-repeat */ };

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

// One key press other than Enter: the shell's virtual key and its KEL_KEY_* modifier flags.
struct KEL_KeyPress {
    uint8_t vk;
    uint8_t mods;
};

enum { KEL_MAX_KEYS = 8 };  // key presses kept per frame; further ones in the same frame are dropped

struct KEL_PadInfoType {  // raw key flags written by the window procedure
    uint8_t enter;
    uint8_t nkeys;  // presses since the last KEL_UpdateInput, in arrival order
    KEL_KeyPress keys[KEL_MAX_KEYS];
};

struct KEL_PadType {  // per-frame key state
    uint8_t enter;
    uint8_t enter_pressed;
    uint8_t enter_previous;
    uint8_t nkeys;  // the presses that arrived during the last refresh
    KEL_KeyPress keys[KEL_MAX_KEYS];
};

extern KEL_StylusType Stylus;
extern KEL_MovedSpriteType KEL_MovedSprite;
extern KEL_PadInfoType PadInfo;
extern KEL_PadType Pad;

// The raw stylus: written by the host's window procedure as messages arrive (its press and
// release bookkeeping, stylustoggle and stylusmove, stays in engine/host/kel_winproc.cpp) and read by
// KEL_UpdateInput. Like PadInfo it is input state the engine owns and the host fills in.
extern uint8_t stylusheld;
extern int16_t stylusx, stylusy;

void KEL_InitStylus();
void KEL_UpdateInput();
int KEL_SpriteTouched(uint16_t slot);
uint8_t KEL_SpriteTouchedPix(uint16_t slot);
int KEL_MoveSpriteEx(uint16_t slot, uint8_t follow, uint8_t pixeltest);
