// The debug text console. The system never sets one up, so printing draws nothing.
#pragma once
#include "kel_types.h"

extern uint8_t kel_debug_bg;  // 255 while no console exists

void KEL_DebugText(uint16_t x, uint16_t y, const char* format, ...);
