// The desktop window's picture placement, window-to-device mapping (margins, HiDPI output), the
// minimum window size and the integer upscaler with its clipping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kel_viewport.h"

namespace {

struct PlaceCase {
    int32_t devw, devh, outw, outh;
    KEL_Viewport want;
};

TEST(Viewport, LargestWholeScaleCentred) {
    const PlaceCase cases[] = {
        {240, 320, 240, 320, {0, 0, 1}},     {240, 320, 480, 640, {0, 0, 2}},
        {240, 320, 700, 700, {110, 30, 2}},  {240, 320, 719, 959, {119, 159, 2}},
        {240, 320, 720, 960, {0, 0, 3}},     {320, 240, 1000, 1000, {20, 140, 3}},
        {240, 320, 200, 300, {-20, -10, 1}},  // smaller than the picture: cut, never below 1x
        {480, 640, 100, 100, {-190, -270, 1}},
    };
    for (const PlaceCase& c : cases) {
        KEL_Viewport v = kel_viewport(c.devw, c.devh, c.outw, c.outh);
        EXPECT_EQ(v.x, c.want.x) << c.outw << "x" << c.outh;
        EXPECT_EQ(v.y, c.want.y) << c.outw << "x" << c.outh;
        EXPECT_EQ(v.scale, c.want.scale) << c.outw << "x" << c.outh;
    }
}

struct PointCase {
    int32_t winw, winh, outw, outh;  // window units and output pixels
    double wx, wy;
    int inside;
    int32_t dx, dy;
};

TEST(Viewport, WindowPointsToDevicePixels) {
    const PointCase cases[] = {
        // Plain window, picture at 2x filling it.
        {480, 640, 480, 640, 0, 0, 1, 0, 0},
        {480, 640, 480, 640, 479.9, 639.9, 1, 239, 319},
        // Enlarged window: picture 480 x 640 at (110, 30); the margins are outside.
        {700, 700, 700, 700, 109.9, 100, 0, -1, 35},
        {700, 700, 700, 700, 110, 100, 1, 0, 35},
        {700, 700, 700, 700, 589.9, 100, 1, 239, 35},
        {700, 700, 700, 700, 590, 100, 0, 240, 35},
        {700, 700, 700, 700, 300, 29, 0, 95, -1},
        {700, 700, 700, 700, 300, 670, 0, 95, 320},
        {700, 700, 700, 700, 650, 56, 0, 270, 13},
        {700, 700, 700, 700, -5000, 90000, 0, -2555, 32767},  // far off: kept in 16 bits
        // HiDPI, two output pixels per window unit: window 240 x 320 units shows the picture at 2x.
        {240, 320, 480, 640, 10.5, 20.25, 1, 10, 20},
        {240, 320, 480, 640, 239.9, 319.9, 1, 239, 319},
        // HiDPI with margins: 350 x 350 units, 700 x 700 pixels, as the enlarged window above.
        {350, 350, 700, 700, 54.9, 50, 0, -1, 35},
        {350, 350, 700, 700, 55, 50, 1, 0, 35},
        {350, 350, 700, 700, 294.9, 334.9, 1, 239, 319},
        {350, 350, 700, 700, 295, 335, 0, 240, 320},
    };
    for (const PointCase& c : cases) {
        KEL_Viewport v = kel_viewport(240, 320, c.outw, c.outh);
        int32_t dx = 0, dy = 0;
        int inside = kel_windowtodevice(v, 240, 320, c.wx, c.wy, c.winw, c.winh, c.outw, c.outh, &dx, &dy);
        EXPECT_EQ(inside, c.inside) << c.winw << " " << c.outw << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(dx, c.dx) << c.winw << " " << c.outw << " at " << c.wx << "," << c.wy;
        EXPECT_EQ(dy, c.dy) << c.winw << " " << c.outw << " at " << c.wx << "," << c.wy;
    }
}

TEST(Viewport, MinimumWindowIsThePictureAt1x) {
    struct Case {
        int32_t devw, devh, winw, winh, outw, outh, minw, minh;
    } cases[] = {
        {240, 320, 480, 640, 480, 640, 240, 320},   // one pixel per unit
        {320, 240, 320, 240, 320, 240, 320, 240},   // turned screen
        {240, 320, 240, 320, 480, 640, 120, 160},   // HiDPI 2x: half as many units
        {240, 320, 400, 400, 600, 600, 160, 214},   // 1.5x, rounded up
        {240, 320, 0, 0, 0, 0, 240, 320},           // sizes not known yet
    };
    for (const Case& c : cases) {
        int32_t mw, mh;
        kel_minwindowsize(c.devw, c.devh, c.winw, c.winh, c.outw, c.outh, &mw, &mh);
        EXPECT_EQ(mw, c.minw) << c.winw << " " << c.outw;
        EXPECT_EQ(mh, c.minh) << c.winw << " " << c.outw;
    }
}

// The upscaler against a per-pixel reference: every output pixel is lut[source] on the picture
// rows asked for and untouched (the sentinel) everywhere else.
struct ScaleCase {
    int32_t w, h;
    KEL_Viewport v;
    int32_t outw, outh, row0, row1, bytes;
};

int32_t floordiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

TEST(Viewport, UpscaleMatchesPerPixelReference) {
    const ScaleCase cases[] = {
        {3, 2, {1, 1, 2}, 8, 6, 0, 2, 4},      // margins all round
        {3, 2, {0, 0, 3}, 9, 6, 0, 2, 2},      // exact fit, 16-bit output
        {3, 2, {1, 1, 2}, 8, 6, 1, 2, 4},      // only the second row
        {4, 3, {-3, -1, 2}, 4, 3, 0, 3, 4},    // cut on every side
        {4, 3, {2, 2, 1}, 4, 3, 0, 3, 2},      // cut right and bottom at 1x
        {4, 3, {-1, 0, 3}, 10, 9, -5, 50, 4},  // row range beyond the picture
    };
    const uint32_t sentinel = 0xDEADBEEF;
    std::vector<uint32_t> lut32(65536);
    std::vector<uint16_t> lut16(65536);
    for (uint32_t i = 0; i < 65536; i++) {
        lut32[i] = i * 2654435761u;  // a scrambled table shows a wrong source pixel
        lut16[i] = (uint16_t)(i * 40503u);
    }
    for (const ScaleCase& c : cases) {
        std::vector<uint16_t> src((size_t)c.w * c.h);
        for (size_t i = 0; i < src.size(); i++) src[i] = (uint16_t)(0x1234 + 977 * i);
        int32_t pitch = c.outw * c.bytes + 8;  // rows with padding
        std::vector<uint8_t> out((size_t)pitch * c.outh);
        for (size_t i = 0; i + c.bytes <= out.size(); i += c.bytes) memcpy(&out[i], &sentinel, c.bytes);
        std::vector<uint32_t> line((size_t)c.w * c.v.scale);
        kel_upscale(src.data(), c.w, c.h, c.w, c.row0, c.row1, c.v, out.data(), c.outw, c.outh, pitch, c.bytes,
                    c.bytes == 4 ? (const void*)lut32.data() : (const void*)lut16.data(), line.data());
        for (int32_t y = 0; y < c.outh; y++) {
            for (int32_t x = 0; x < pitch / c.bytes; x++) {
                int32_t sx = floordiv(x - c.v.x, c.v.scale), sy = floordiv(y - c.v.y, c.v.scale);
                bool drawn = x < c.outw && sx >= 0 && sx < c.w && sy >= 0 && sy < c.h && sy >= c.row0 && sy < c.row1;
                const uint8_t* p = &out[(size_t)y * pitch + (size_t)x * c.bytes];
                uint32_t got = 0, want = 0;
                memcpy(&got, p, c.bytes);
                memcpy(&want, &sentinel, c.bytes);
                if (drawn) {
                    uint16_t s = src[(size_t)sy * c.w + sx];
                    want = c.bytes == 4 ? lut32[s] : lut16[s];
                }
                ASSERT_EQ(got, want) << "case " << (&c - cases) << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
