// The sprite slots, named once for every unit and test.
//
// Sprite slots are the engine's sprite table indices (KEL_CreateSprite); within one priority a
// higher slot is drawn over a lower one.
#pragma once
#include <cstdint>

enum SpriteSlot : uint16_t {
    // The menu bar.
    SPR_BAR = 0,
    SPR_KNOB = 1,   // the gravity knob on its track
    SPR_TRACK = 2,
    SPR_DIGIT = 3,  // the knob's read-out, digits 3 to 6, left to right
    SPR_MOVE_TAB = 10,
    SPR_MOVE_FIRST = 11,  // the move tab's tool buttons, 11 to 13 (MenuButtonSlot)
    SPR_PLOT_TAB = 20,
    SPR_PLOT_FIRST = 21,  // the plot tab's tool buttons, 21 to 24
    SPR_SAVE_TAB = 30,
    SPR_CLEAR = 31,
    SPR_SAVE = 32,
    SPR_LOAD = 33,
    SPR_PLAY = 41,
    SPR_UNDO = 42,
    SPR_REDO = 43,
    SPR_DYNAMIC = 50,       // the plot tools' option: dynamic or static
    SPR_JOINT_OPTION = 51,  // the joint tool's option: at the touched points or the centres
    // The file picker.
    SPR_PICKER_DIGITS = 120,  // the page number, 120 to 122: hundreds, tens, units
    SPR_PICKER_PREV = 128,
    SPR_PICKER_NEXT = 129,
    SPR_PICKER_BAR = 130,
    // Pin markers: two a joint slot (PinMarkerSlot), 256 to 655.
    SPR_PIN_FIRST = 256,
    SPR_PIN_LAST = 655,
    // The quit cross, over everything.
    SPR_QUIT = 1024,
};

// The marker of end 0 (a pin, or a bar's first anchor) or end 1 (a bar's second) of the joint in
// joint slot s.
constexpr uint16_t PinMarkerSlot(int s, int end = 0) { return (uint16_t)(SPR_PIN_FIRST + 2 * s + end); }

// Button k, from the left, of menu tab 0 (move), 1 (plot) or 2 (save).
constexpr uint16_t MenuButtonSlot(int tab, int k) { return (uint16_t)(10 * tab + 11 + k); }
