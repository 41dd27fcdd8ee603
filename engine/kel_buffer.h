// Pixel copy routines, the 32-level blend and the copy limits.
#pragma once
#include "kel_types.h"

extern Color16 kel_transpcolor;   // 0xF81F, magenta
extern int16_t kel_limits[4];     // c0, r0, c1, r1 of the last clipping (c1, r1 exclusive)
extern int16_t kel_cursprite;     // sprite being drawn, -1 while a background is drawn

// The 32-level blend of s into d at weight a (0..32).
inline Color16 kel_blend(Color16 d, Color16 s, uint32_t a) {
    uint32_t dd = (d | ((uint32_t)d << 16)) & 0x07E0F81Fu;
    uint32_t ss = (s | ((uint32_t)s << 16)) & 0x07E0F81Fu;
    uint32_t r = (dd + (((ss - dd) * a) >> 5)) & 0x07E0F81Fu;
    return (Color16)(r | (r >> 16));
}

void KEL_AdjustCopyLimits(int32_t x, int32_t y, int32_t w, int32_t h);

// The same clipping with the result in full width (also stored in kel_limits), for callers whose
// areas may exceed 16 bits. All four values lie in 0..w / 0..h; the range is empty when
// c0 >= c1 or r0 >= r1.
struct kel_cliprect {
    int32_t c0, r0, c1, r1;
};
kel_cliprect kel_copylimits(int32_t x, int32_t y, int32_t w, int32_t h);
void KEL_Copy16bitFastCopy(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a);
void KEL_Copy8bitFastCopy(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x,
                          int32_t y, int32_t a);
void KEL_Copy16bitToScreen(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a,
                           int8_t mirrorx, int8_t mirrory);
void KEL_Copy8bitToScreen(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x,
                          int32_t y, int32_t a, int8_t mirrorx, int8_t mirrory);
void KEL_Copy16bitRLE(const Color16* pixels, const uint8_t* runs, const uint16_t* rowtab, int32_t w, int32_t h,
                      int32_t x, int32_t y, int32_t a);
void KEL_Copy8bitRLE(const uint8_t* pixels, const Color16* palette, const uint8_t* runs, const uint16_t* rowtab,
                     int32_t w, int32_t h, int32_t x, int32_t y, int32_t a);
