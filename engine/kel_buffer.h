// Pixel copy routines, the 32-level blend and the copy limits.
#pragma once
#include <cstring>

#include "kel_types.h"

extern Color16 kel_transpcolor;   // 0xF81F, magenta
extern int16_t kel_limits[4];     // c0, r0, c1, r1 of the last clipping (c1, r1 exclusive)
extern int16_t kel_cursprite;     // sprite being drawn, -1 while a background is drawn

// A colour with green moved to the upper half, so that red, green and blue each have room to
// be multiplied by a 5-bit weight in one 32-bit product.
inline uint32_t kel_spread(Color16 c) { return (c | ((uint32_t)c << 16)) & 0x07E0F81Fu; }

// The 32-level blend of the spread colour s into d at weight a (0..32), for callers that blend
// one colour into many pixels.
inline Color16 kel_blendspread(Color16 d, uint32_t s, uint32_t a) {
    uint32_t dd = kel_spread(d);
    uint32_t r = (dd + (((s - dd) * a) >> 5)) & 0x07E0F81Fu;
    return (Color16)(r | (r >> 16));
}

// The 32-level blend of s into d at weight a (0..32).
inline Color16 kel_blend(Color16 d, Color16 s, uint32_t a) { return kel_blendspread(d, kel_spread(s), a); }

// Writes c to row[x0..xend-1]: one store for an odd first column, then pairs with 32-bit
// stores, then one store for a last column left over.
inline void kel_fillspan(Color16* row, int32_t x0, int32_t xend, Color16 c) {
    int32_t x = x0;
    if (x >= xend) return;
    if (x & 1) row[x++] = c;
    const uint32_t pair = c | ((uint32_t)c << 16);
    for (; x + 1 < xend; x += 2) memcpy(row + x, &pair, sizeof pair);
    if (x < xend) row[x] = c;
}

// Writes c to the n pixels from p, for long fills such as the backdrop: with glibc these go to
// its wide-character fill with c doubled into 32 bits, which picks the widest stores the CPU has
// at run time (about twice as fast as the 16-byte stores of kel_fillspan's loop); elsewhere, and
// for short fills, kel_fillspan's loop.
void kel_fillpixels(Color16* p, size_t n, Color16 c);

// Blends c into row[x0..xend-1] at weight a (0..32).
inline void kel_blendspan(Color16* row, int32_t x0, int32_t xend, Color16 c, uint32_t a) {
    const uint32_t s = kel_spread(c);
    for (int32_t x = x0; x < xend; x++) row[x] = kel_blendspread(row[x], s, a);
}

// The first palette index (of 256) holding kel_transpcolor, or -1.
inline int kel_transpindex(const Color16* pal) {
    for (int i = 0; i < 256; i++)
        if (pal[i] == kel_transpcolor) return i;
    return -1;
}

// One visible run of an image row: n pixels from pixel `src` of the image, to screen pixel `dst`
// counted from the image's top-left corner (row * KEL_SCREEN_W + column). A run table unpacked
// into these draws without walking run bytes.
struct kel_span {
    uint32_t src, dst, n;
};

// The visible runs of row `row` of an RLE image w wide (the row's run bytes at q) into out (room
// for w); returns how many.
int32_t kel_rlerowspans(const uint8_t* q, int32_t w, uint32_t row, kel_span* out);

void KEL_AdjustCopyLimits(int32_t x, int32_t y, int32_t w, int32_t h);

// The same clipping with the result in full width (also stored in kel_limits), for callers whose
// areas may exceed 16 bits. All four values lie in 0..w / 0..h; the range is empty when
// c0 >= c1 or r0 >= r1.
struct kel_cliprect {
    int32_t c0, r0, c1, r1;
};
kel_cliprect kel_copylimits(int32_t x, int32_t y, int32_t w, int32_t h);
// The same range without storing it in kel_limits.
kel_cliprect kel_windowclip(int32_t x, int32_t y, int32_t w, int32_t h);
void KEL_Copy16bitFastCopy(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a);
void KEL_Copy8bitFastCopy(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x,
                          int32_t y, int32_t a);
void KEL_Copy16bitToScreen(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a,
                           int8_t mirrorx, int8_t mirrory);
void KEL_Copy8bitToScreen(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x,
                          int32_t y, int32_t a, int8_t mirrorx, int8_t mirrory);
void KEL_Copy16bitRLE(const Color16* pixels, const uint8_t* runs, const uint16_t* rowtab, int32_t w, int32_t h,
                      int32_t x, int32_t y, int32_t a);
// Opaque copy of the spans first..last-1 (of image rows row0 and up) with image row row0 at
// screen row y and column 0 at x. No clipping: for images that lie wholly inside the current
// window and the sprite limits.
void KEL_Copy16bitSpans(const Color16* pixels, const kel_span* first, const kel_span* last, int32_t row0, int32_t x,
                        int32_t y);
void KEL_Copy8bitRLE(const uint8_t* pixels, const Color16* palette, const uint8_t* runs, const uint16_t* rowtab,
                     int32_t w, int32_t h, int32_t x, int32_t y, int32_t a);
