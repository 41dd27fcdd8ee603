// Basic types shared by the whole engine and the sandbox.
#pragma once
#include <cstdint>

typedef uint16_t Color16;  // RGB565: red 15..11, green 10..5, blue 4..0

struct KEL_Rect {  // all four corners inclusive
    int16_t x1, y1, x2, y2;
};

// Screen geometry of the frame buffer.
enum { KEL_SCREEN_W = 240, KEL_SCREEN_H = 320 };

// Capacities of the engine's tables.
enum {
    KEL_NBG = 16,
    KEL_NPRIO = 1024,
    KEL_NSPRITES = 4096,
    KEL_NWINDOWS = 16,
};
