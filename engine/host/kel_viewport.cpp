// Picture placement, window-to-device mapping and the integer upscaler of the desktop window.
#include "kel_viewport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Centres a picture in an output area at a whole-number scale and uses that placement both ways:
// kel_windowtodevice takes a window position back to a picture pixel, and kel_upscale draws
// picture rows into the output. Both get the KEL_Viewport from the caller and agree only if given
// the same one.
KEL_Viewport kel_viewport(int32_t devw, int32_t devh, int32_t outw, int32_t outh) {
    int32_t s = std::min(outw / devw, outh / devh);
    // An output smaller than the picture keeps scale 1 and gets negative offsets, which crop both
    // sides: width 320 in 300 starts at -10.
    if (s < 1) s = 1;
    return {(outw - devw * s) / 2, (outh - devh * s) / 2, s};
}

// Rounds down for positive b, where plain division rounds towards zero: -1 / 3 must give -1, or
// border pixels just left of the picture would count as column 0.
static int32_t floordiv(int64_t a, int32_t b) { return (int32_t)(a >= 0 ? a / b : -((-a + b - 1) / b)); }

int kel_windowtodevice(const KEL_Viewport& v, int32_t devw, int32_t devh, double wx, double wy, int32_t winw,
                       int32_t winh, int32_t outw, int32_t outh, int32_t* dx, int32_t* dy) {
    // Window units to output pixels, then the pixel's place in the picture.
    double px = winw > 0 ? wx * outw / winw : wx;
    double py = winh > 0 ? wy * outh / winh : wy;
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined.
    px = std::min(std::max(std::floor(px), -1e9), 1e9);
    py = std::min(std::max(std::floor(py), -1e9), 1e9);
    int32_t x = floordiv((int64_t)px - v.x, v.scale);
    int32_t y = floordiv((int64_t)py - v.y, v.scale);
    *dx = std::min(std::max(x, -32768), 32767);
    *dy = std::min(std::max(y, -32768), 32767);
    // Tests the unclamped position; dx and dy are filled in even when the point lies outside.
    return x >= 0 && x < devw && y >= 0 && y < devh;
}

void kel_minwindowsize(int32_t devw, int32_t devh, int32_t winw, int32_t winh, int32_t outw, int32_t outh,
                       int32_t* minw, int32_t* minh) {
    // With no usable sizes, one window unit is taken as one pixel.
    if (winw <= 0 || winh <= 0 || outw <= 0 || outh <= 0) {
        *minw = devw;
        *minh = devh;
        return;
    }
    *minw = (int32_t)(((int64_t)devw * winw + outw - 1) / outw);
    *minh = (int32_t)(((int64_t)devh * winh + outh - 1) / outh);
}

// One source row becomes one scaled row in line, copied into each of its visible output rows.
template <typename T>
static void upscalerows(const uint16_t* src, int32_t w, int32_t h, int32_t srcpitch, int32_t row0, int32_t row1,
                        const KEL_Viewport& v, uint8_t* dst, int32_t outw, int32_t outh, int32_t dstpitch,
                        const T* lut, T* line) {
    const int32_t s = v.scale;
    // The visible part of a scaled row, relative to the picture's left edge. With v.x = -10, w =
    // 320, s = 1 and outw = 300 it is 10..310.
    int32_t lx0 = std::max(0, -v.x), lx1 = std::min(w * s, outw - v.x);
    if (lx1 <= lx0) return;
    row0 = std::max(row0, 0);
    row1 = std::min(row1, h);
    for (int32_t sy = row0; sy < row1; sy++) {
        int32_t y0 = std::max(v.y + sy * s, 0), y1 = std::min(v.y + (sy + 1) * s, outh);
        if (y1 <= y0) continue;
        const uint16_t* p = src + (size_t)sy * srcpitch;
        T* q = line;
        // Expands the full row even when cropped, so line must hold w * s entries.
        for (int32_t x = 0; x < w; x++) {
            T c = lut[p[x]];
            for (int32_t k = 0; k < s; k++) *q++ = c;
        }
        for (int32_t y = y0; y < y1; y++)
            memcpy(dst + (size_t)y * dstpitch + (size_t)(v.x + lx0) * sizeof(T), line + lx0,
                   (size_t)(lx1 - lx0) * sizeof(T));
    }
}

void kel_upscale(const uint16_t* src, int32_t w, int32_t h, int32_t srcpitch, int32_t row0, int32_t row1,
                 const KEL_Viewport& v, void* dst, int32_t outw, int32_t outh, int32_t dstpitch, int32_t bytes,
                 const void* lut, void* line) {
    // bytes must match the entry size of lut and line; a value other than 4 or 2 draws nothing.
    if (bytes == 4)
        upscalerows(src, w, h, srcpitch, row0, row1, v, (uint8_t*)dst, outw, outh, dstpitch, (const uint32_t*)lut,
                    (uint32_t*)line);
    else if (bytes == 2)
        upscalerows(src, w, h, srcpitch, row0, row1, v, (uint8_t*)dst, outw, outh, dstpitch, (const uint16_t*)lut,
                    (uint16_t*)line);
}
