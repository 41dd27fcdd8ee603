// Pixel copy routines: clipping to the current window and sprite limits, the fast, transparent
// (mirroring) and run-length copies for 8-bit and 16-bit images.
#include "kel_buffer.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "KELlib.h"

Color16 kel_transpcolor = 0xF81F;
int16_t kel_limits[4];
int16_t kel_cursprite = -1;

namespace {

struct Limits : kel_cliprect {
    bool empty() const { return c0 >= c1 || r0 >= r1; }
};

int32_t max32(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

Limits window_clip(int32_t x, int32_t y, int32_t w, int32_t h) {
    const KEL_Rect& win = kel_truewindow[kel_curwindow & (KEL_NWINDOWS - 1)];
    Limits l;
    l.c0 = x < win.x1 ? win.x1 - x : 0;
    l.c1 = x + w > win.x2 ? win.x2 - x + 1 : w;
    l.r0 = y < win.y1 ? win.y1 - y : 0;
    l.r1 = y + h > win.y2 ? win.y2 - y + 1 : h;
    if (kel_cursprite >= 0 && kel_cursprite < KEL_NSPRITES && kel_sprites[kel_cursprite]) {
        const KEL_Rect& lim = kel_sprites[kel_cursprite]->lim;
        l.c0 = max32(l.c0, lim.x1);
        l.r0 = max32(l.r0, lim.y1);
        l.c1 = min32(l.c1, lim.x2 + 1);
        l.r1 = min32(l.r1, lim.y2 + 1);
    }
    // Keep all four inside 0..w / 0..h: sprite limits outside the frame cannot reach other pixels,
    // and an image far off the window stores an empty range that fits 16 bits.
    l.c0 = min32(max32(l.c0, 0), w);
    l.r0 = min32(max32(l.r0, 0), h);
    l.c1 = min32(max32(l.c1, 0), w);
    l.r1 = min32(max32(l.r1, 0), h);
    return l;
}

Limits compute_limits(int32_t x, int32_t y, int32_t w, int32_t h) {
    Limits l = window_clip(x, y, w, h);
    kel_limits[0] = (int16_t)l.c0;
    kel_limits[1] = (int16_t)l.r0;
    kel_limits[2] = (int16_t)l.c1;
    kel_limits[3] = (int16_t)l.r1;
    return l;
}

inline Color16* screen_at(int32_t x, int32_t y) { return kel_buffer + y * KEL_SCREEN_W + x; }

// Blends n source colours into dst at weight a.
inline void blend_span(Color16* dst, const Color16* src, int32_t n, uint32_t a) {
    for (int32_t i = 0; i < n; i++) dst[i] = kel_blend(dst[i], src[i], a);
}

inline void blend_span8(Color16* dst, const uint8_t* src, const Color16* pal, int32_t n, uint32_t a) {
    for (int32_t i = 0; i < n; i++) dst[i] = kel_blend(dst[i], pal[src[i]], a);
}

// Palette lookups of a visible run: four indices read at once and four colours written with
// one 64-bit store (little-endian pixel order), then the remainder one by one.
inline void copy_span8(Color16* dst, const uint8_t* src, const Color16* pal, int32_t n) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are packed little-endian");
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t q;
        memcpy(&q, src + i, sizeof q);
        const uint64_t v = (uint64_t)pal[q & 255] | ((uint64_t)pal[(q >> 8) & 255] << 16) |
                           ((uint64_t)pal[(q >> 16) & 255] << 32) | ((uint64_t)pal[q >> 24] << 48);
        memcpy(dst + i, &v, sizeof v);
    }
    for (; i < n; i++) dst[i] = pal[src[i]];
}

// Copies a run of n colours. Runs of sprites are mostly short, where a call to memcpy costs more
// than the copy: up to 32 pixels move as two possibly overlapping blocks of equal size (source and
// destination are different buffers, so the doubly written middle gets the same values).
template <size_t kBytes>
inline void copy_ends(Color16* dst, const Color16* src, int32_t n) {
    const int32_t k = (int32_t)(kBytes / sizeof(Color16));
    memcpy(dst, src, kBytes);
    memcpy(dst + n - k, src + n - k, kBytes);
}

inline void copy_span16(Color16* dst, const Color16* src, int32_t n) {
    if (n > 32)
        memcpy(dst, src, (size_t)n * sizeof(Color16));
    else if (n >= 16)
        copy_ends<32>(dst, src, n);
    else if (n >= 8)
        copy_ends<16>(dst, src, n);
    else if (n >= 4)
        copy_ends<8>(dst, src, n);
    else if (n >= 2)
        copy_ends<4>(dst, src, n);
    else if (n == 1)
        *dst = *src;
}

// Walks the visible draw runs of one RLE row (left clip at c0, right clip at c1) and calls
// draw(first column, count) for each. A row's counts add up to the image width, so bytes read
// past the row's end only push p beyond c1.
template <typename Draw>
inline void rle_row(const uint8_t* q, int32_t c0, int32_t c1, Draw draw) {
    int32_t p = *q++;
    int32_t n;
    if (p >= c0) {
        n = *q++;
    } else {
        for (;;) {
            n = *q++;
            p += n;
            if (p >= c0) {
                n = p - c0;
                p = c0;
                break;
            }
            p += *q++;
            if (p >= c0) {
                n = *q++;
                break;
            }
        }
    }
    while (p < c1) {
        int32_t end = p + n < c1 ? p + n : c1;
        if (end > p) draw(p, end - p);
        p += n + *q++;
        n = *q++;
    }
}

}  // namespace

int32_t kel_rlerowspans(const uint8_t* q, int32_t w, uint32_t row, kel_span* out) {
    int32_t count = 0;
    rle_row(q, 0, w, [&](int32_t p, int32_t n) {
        out[count].src = row * (uint32_t)w + (uint32_t)p;
        out[count].dst = row * KEL_SCREEN_W + (uint32_t)p;
        out[count].n = (uint32_t)n;
        count++;
    });
    return count;
}

void kel_fillpixels(Color16* p, size_t n, Color16 c) {
#if defined(__GLIBC__)
    static_assert(sizeof(wchar_t) == 2 * sizeof(Color16), "a wide character holds two pixels");
    // Below this the call and its set-up cost more than the loop.
    const size_t kWideFillMin = 256;
    if (n >= kWideFillMin) {
        if (reinterpret_cast<uintptr_t>(p) & 2) {  // wide characters need 4-byte alignment
            *p++ = c;
            n--;
        }
        const uint32_t pair = c | ((uint32_t)c << 16);
        wmemset(reinterpret_cast<wchar_t*>(p), (wchar_t)pair, n / 2);
        if (n & 1) p[n - 1] = c;
        return;
    }
#endif
    kel_fillspan(p, 0, (int32_t)n, c);
}

void KEL_AdjustCopyLimits(int32_t x, int32_t y, int32_t w, int32_t h) { compute_limits(x, y, w, h); }

kel_cliprect kel_copylimits(int32_t x, int32_t y, int32_t w, int32_t h) { return compute_limits(x, y, w, h); }

kel_cliprect kel_windowclip(int32_t x, int32_t y, int32_t w, int32_t h) { return window_clip(x, y, w, h); }

void KEL_Copy16bitFastCopy(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    int32_t n = l.c1 - l.c0;
    const Color16* src = pixels + l.r0 * w + l.c0;
    Color16* dst = screen_at(x + l.c0, y + l.r0);
    if (a >= 32) {
        if (l.c0 == 0 && l.c1 == KEL_SCREEN_W && w == KEL_SCREEN_W) {
            // Full-width image: the visible rows are contiguous in both, one block move.
            memcpy(dst, src, (size_t)(l.r1 - l.r0) * KEL_SCREEN_W * sizeof(Color16));
            return;
        }
        for (int32_t r = l.r0; r < l.r1; r++, src += w, dst += KEL_SCREEN_W) memcpy(dst, src, n * sizeof(Color16));
        return;
    }
    for (int32_t r = l.r0; r < l.r1; r++, src += w, dst += KEL_SCREEN_W) blend_span(dst, src, n, (uint32_t)a);
}

void KEL_Copy8bitFastCopy(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x, int32_t y,
                          int32_t a) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    int32_t n = l.c1 - l.c0;
    const uint8_t* src = pixels + l.r0 * w + l.c0;
    Color16* dst = screen_at(x + l.c0, y + l.r0);
    for (int32_t r = l.r0; r < l.r1; r++, src += w, dst += KEL_SCREEN_W) {
        if (a >= 32)
            copy_span8(dst, src, palette, n);
        else
            blend_span8(dst, src, palette, n, (uint32_t)a);
    }
}

void KEL_Copy16bitToScreen(const Color16* pixels, int32_t w, int32_t h, int32_t x, int32_t y, int32_t a,
                           int8_t mirrorx, int8_t mirrory) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    const Color16 key = kel_transpcolor;
    // Source column for screen column i is w-1-i when mirrored: walk the source backwards.
    const int32_t sx = mirrorx ? -1 : 1;
    for (int32_t r = l.r0; r < l.r1; r++) {
        int32_t srow = mirrory ? h - 1 - r : r;
        const Color16* src = pixels + srow * w + (mirrorx ? w - 1 - l.c0 : l.c0);
        Color16* dst = screen_at(x + l.c0, y + r);
        int32_t n = l.c1 - l.c0;
        if (a >= 32) {
            for (int32_t i = 0; i < n; i++, src += sx)
                if (*src != key) dst[i] = *src;
        } else {
            for (int32_t i = 0; i < n; i++, src += sx)
                if (*src != key) dst[i] = kel_blend(dst[i], *src, (uint32_t)a);
        }
    }
}

void KEL_Copy8bitToScreen(const uint8_t* pixels, const Color16* palette, int32_t w, int32_t h, int32_t x, int32_t y,
                          int32_t a, int8_t mirrorx, int8_t mirrory) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    const int32_t sx = mirrorx ? -1 : 1;
    for (int32_t r = l.r0; r < l.r1; r++) {
        int32_t srow = mirrory ? h - 1 - r : r;
        const uint8_t* src = pixels + srow * w + (mirrorx ? w - 1 - l.c0 : l.c0);
        Color16* dst = screen_at(x + l.c0, y + r);
        int32_t n = l.c1 - l.c0;
        if (a >= 32) {
            for (int32_t i = 0; i < n; i++, src += sx)
                if (*src) dst[i] = palette[*src];
        } else {
            for (int32_t i = 0; i < n; i++, src += sx)
                if (*src) dst[i] = kel_blend(dst[i], palette[*src], (uint32_t)a);
        }
    }
}

void KEL_Copy16bitRLE(const Color16* pixels, const uint8_t* runs, const uint16_t* rowtab, int32_t w, int32_t h,
                      int32_t x, int32_t y, int32_t a) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    for (int32_t r = l.r0; r < l.r1; r++) {
        const Color16* src = pixels + r * w;
        Color16* dst = screen_at(x, y + r);
        if (a >= 32)
            rle_row(runs + rowtab[r], l.c0, l.c1,
                    [&](int32_t p, int32_t n) { copy_span16(dst + p, src + p, n); });
        else
            rle_row(runs + rowtab[r], l.c0, l.c1,
                    [&](int32_t p, int32_t n) { blend_span(dst + p, src + p, n, (uint32_t)a); });
    }
}

void KEL_Copy16bitSpans(const Color16* pixels, const kel_span* first, const kel_span* last, int32_t row0, int32_t x,
                        int32_t y) {
    // Span offsets count from the image's first row; this frame's first row goes to (x, y).
    // The byte copies may alias kel_buffer itself: read it once.
    Color16* const corner = kel_buffer + (y * KEL_SCREEN_W + x);
    const int32_t shift = row0 * KEL_SCREEN_W;
    for (const kel_span* s = first; s < last; s++) copy_span16(corner + ((int32_t)s->dst - shift), pixels + s->src, s->n);
}

void KEL_Copy8bitRLE(const uint8_t* pixels, const Color16* palette, const uint8_t* runs, const uint16_t* rowtab,
                     int32_t w, int32_t h, int32_t x, int32_t y, int32_t a) {
    if (a <= 0) return;
    Limits l = compute_limits(x, y, w, h);
    if (l.empty()) return;
    for (int32_t r = l.r0; r < l.r1; r++) {
        const uint8_t* src = pixels + r * w;
        Color16* dst = screen_at(x, y + r);
        if (a >= 32)
            rle_row(runs + rowtab[r], l.c0, l.c1,
                    [&](int32_t p, int32_t n) { copy_span8(dst + p, src + p, palette, n); });
        else
            rle_row(runs + rowtab[r], l.c0, l.c1,
                    [&](int32_t p, int32_t n) { blend_span8(dst + p, src + p, palette, n, (uint32_t)a); });
    }
}
