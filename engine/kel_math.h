// Integer angle math in 512ths of a turn.
#pragma once
#include "kel_types.h"

extern const int16_t KEL_SIN[512];  // 256 * sin(2 pi i / 512), rounded

uint16_t KEL_GetAngle(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
uint16_t KEL_AdjustAngle(uint16_t angle, int16_t step, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
