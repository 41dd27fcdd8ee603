// Frame animation of sprites.
#pragma once
#include "kel_types.h"

void KEL_StartSpriteAnimEx(int16_t id, int16_t first, int16_t last, int16_t speed, uint8_t bounce, int16_t repeats);
void KEL_UpdateSpriteAnim(uint16_t id);
