// The debug text console: prints formatted text as a line of font 0 on the console's text layer.
// No console is ever set up in this program (kel_debug_bg stays 255), so nothing is drawn.
#include "kel_debug.h"

#include <cstdarg>
#include <cstdio>

#include "kel_bg.h"
#include "kel_text.h"

uint8_t kel_debug_bg = 255;

void KEL_DebugText(uint16_t x, uint16_t y, const char* format, ...) {
    if (kel_debug_bg == 255 || kel_debug_bg >= KEL_NBG || kel_bg[kel_debug_bg].kind != 2) return;
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // One console line per row of 8 pixels, counting down from the top slot of the console
    // layer: slot 255 for y 0..7, 254 for y 8..15, and so on.
    KEL_CreateTextEx(kel_debug_bg, (uint8_t)(255 - (y >> 3)), (int16_t)x, (int16_t)y, KEL_SCREEN_W - 1,
                     (int16_t)(y + 7), line, 0xFFFF, 0, 32, 1, 0, 0, 0, 1000);
}
