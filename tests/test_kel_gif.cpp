// GIF decoding: palette conversion, local and global colour maps, placement and pitch,
// interlaced rows, damaged streams, the logical screen and backgrounds from GIFs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "KELlib.h"
#include "kel_test_gif.h"

namespace {

// Numbers the pixels in row order from base, wrapping at 256, so a decoded index tells which
// source pixel it came from: with base 0 and a width of 4, index 6 is row 1, column 2.
TestGifImage Image(int left, int top, int w, int h, uint8_t base = 0) {
    TestGifImage im;
    im.left = left;
    im.top = top;
    im.w = w;
    im.h = h;
    im.pixels.resize((size_t)(w * h));
    for (int i = 0; i < w * h; i++) im.pixels[(size_t)i] = (uint8_t)(base + i);
    return im;
}

uint32_t Size(const std::vector<uint8_t>& g) { return (uint32_t)g.size(); }

}  // namespace

TEST(KelGif, PaletteConversionValues) {
    struct Case {
        TestRgb rgb;
        Color16 expected;
    };
    // Channels are cut to 5, 6 and 5 bits, not rounded: {8, 4, 8} becomes 1, 1, 1, which packs to
    // 0x0821, while {7, 3, 7} loses all its bits and gives 0.
    const Case cases[] = {
        {{255, 0, 255}, 0xF81F}, {{255, 255, 255}, 0xFFFF}, {{8, 4, 8}, 0x0821},
        {{0, 0, 0}, 0x0000},     {{255, 0, 0}, 0xF800},     {{7, 3, 7}, 0x0000},
    };
    std::vector<TestRgb> map;
    for (const Case& c : cases) map.push_back(c.rgb);
    // Six cases are padded to eight entries because a GIF colour table holds a power of two.
    map.resize(8, TestRgb{0, 0, 0});
    std::vector<uint8_t> gif = MakeTestGif(1, 1, map, {Image(0, 0, 1, 1)});
    unsigned short pal[256];
    uint8_t px = 0xAA;
    DecodeGifEx(gif.data(), Size(gif), &px, pal, 0, 1, 1, 1);
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) EXPECT_EQ(pal[i], cases[i].expected) << i;
    EXPECT_EQ(px, 0);
}

// A short map converts only its own entries; an image's local map wins over the global one, and
// each image of a GIF converts its own map into the same palette.
TEST(KelGif, LocalAndGlobalMapsOfSeveralImages) {
    std::vector<TestRgb> global = {{255, 255, 255}, {255, 0, 0}};
    TestGifImage first = Image(0, 0, 2, 2);
    first.localmap = {{0, 0, 255}, {0, 0, 255}, {8, 4, 8}, {255, 0, 255}};
    TestGifImage second = Image(2, 0, 2, 2, 0);
    // This image has no local map, so its indexes must stay inside the two global entries.
    second.pixels = {1, 0, 0, 1};
    first.delay = 0;
    second.delay = 0;
    std::vector<uint8_t> gif = MakeTestGif(4, 2, global, {first, second});

    unsigned short pal[256];
    // The marker value shows which entries no map has written.
    for (auto& p : pal) p = 0x1234;
    uint8_t dst[8];
    memset(dst, 0xEE, sizeof dst);
    DecodeGifEx(gif.data(), Size(gif), dst, pal, 0, 4, 4, 2);
    EXPECT_EQ(pal[0], 0xFFFF);  // the second image's (global) map, converted last
    EXPECT_EQ(pal[1], 0xF800);
    EXPECT_EQ(pal[2], 0x0821);  // left over from the first image's local map
    EXPECT_EQ(pal[3], 0xF81F);
    EXPECT_EQ(pal[4], 0x1234);  // never part of a map
    // Each row of four joins two pixels of the first image with two of the second: 0, 1 then 1, 0,
    // and below them 2, 3 then 0, 1.
    const uint8_t expected[8] = {0, 1, 1, 0, 2, 3, 0, 1};
    EXPECT_EQ(0, memcmp(dst, expected, 8));
    EXPECT_EQ(KEL_GifInfo.counter, 2);
    EXPECT_FLOAT_EQ(KEL_GifInfo.speed, 1.0f);
}

TEST(KelGif, PlacementWithPitch8bitAnd16bit) {
    std::vector<TestRgb> map = TestPalette(8);
    // Base 1 gives the indexes 1 to 6, all inside the eight-colour map.
    std::vector<uint8_t> gif = MakeTestGif(240, 8, map, {Image(10, 5, 3, 2, 1)});
    std::vector<uint8_t> dst(240 * 8, 0xEE);
    DecodeGifEx(gif.data(), Size(gif), dst.data(), nullptr, 0, 240, 240, 8);
    for (size_t i = 0; i < dst.size(); i++) {
        size_t row = i / 240, col = i % 240;
        bool inside = row >= 5 && row < 7 && col >= 10 && col < 13;
        // Row 6, column 11, for example, expects 1 + 1 * 3 + 1 = 5.
        uint8_t want = inside ? (uint8_t)(1 + (row - 5) * 3 + (col - 10)) : 0xEE;
        ASSERT_EQ(dst[i], want) << "offset " << i;
    }
    EXPECT_EQ(dst[1210], 1);  // 5 x 240 + 10

    std::vector<Color16> dst16(240 * 8, 0x5555);
    // The pitch counts pixels, not bytes, so 240 fits both depths and the image starts at element
    // 1210 again. With no palette passed, the converted colours are read from kel_gif_pal.
    DecodeGifEx(gif.data(), Size(gif), reinterpret_cast<uint8_t*>(dst16.data()), nullptr, 1, 240, 240, 8);
    EXPECT_EQ(GifBits, 1);
    EXPECT_EQ(dst16[1209], 0x5555);
    for (int k = 0; k < 3; k++) EXPECT_EQ(dst16[1210 + k], kel_rgb565(map[1 + k].r, map[1 + k].g, map[1 + k].b));
    // 1450 is 6 x 240 + 10, the start of the image's second row, holding index 4; 1453 lies just
    // past that row's end.
    EXPECT_EQ(dst16[1450], kel_gif_pal[4]);
    EXPECT_EQ(dst16[1453], 0x5555);
}

TEST(KelGif, InterlacedRowsLandInTheirRows) {
    TestGifImage im = Image(0, 0, 3, 10);
    for (int r = 0; r < 10; r++)
        for (int c = 0; c < 3; c++) im.pixels[(size_t)(r * 3 + c)] = (uint8_t)(r * 10 + c);
    im.interlace = true;
    // Checks the test encoder's row order first, since a wrong order there would make the
    // decoder's result meaningless. The passes are rows 0 and 8, then 4, then 2 and 6, then the
    // odd rows.
    ASSERT_EQ(testgif::interlaced_rows(10), (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    std::vector<uint8_t> gif = MakeTestGif(3, 12, TestPalette(128), {im});
    uint8_t dst[3 * 12];
    memset(dst, 0xEE, sizeof dst);
    DecodeGifEx(gif.data(), Size(gif), dst, nullptr, 0, 3, 3, 12);
    for (int r = 0; r < 10; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(dst[r * 3 + c], r * 10 + c) << "row " << r;
    // Offset 30 is the start of row 10, the first one below the ten-row image.
    EXPECT_EQ(dst[30], 0xEE);
}

// The destination is a window into a guarded buffer; nothing outside it may change.
struct Guarded {
    // The pitch is in pixels; stray() scales byte offsets by the pixel size to match.
    int pitch, w, h;
    bool bits16;
    std::vector<uint8_t> mem;
    static constexpr size_t kGuard = 64;
    Guarded(int p, int w_, int h_, bool b16) : pitch(p), w(w_), h(h_), bits16(b16) {
        // At least one row and one pixel are allocated, so a zero-sized destination still has a
        // valid address. stray() then counts even those bytes as outside.
        size_t bytes = ((size_t)std::max(h, 1) * (size_t)std::max(p, 1)) * (b16 ? 2 : 1);
        mem.assign(bytes + 2 * kGuard, 0xEE);
    }
    uint8_t* dst() { return mem.data() + kGuard; }
    // Bytes changed outside the w x h rectangle (or in its rows' padding).
    int stray() const {
        int n = 0;
        size_t bpp = bits16 ? 2 : 1;
        for (size_t i = 0; i < mem.size(); i++) {
            if (mem[i] == 0xEE) continue;
            // Must be tested before px is used: in the front guard i - kGuard wraps around, and
            // the || below skips px there.
            bool in = i >= kGuard && i < mem.size() - kGuard;
            size_t px = (i - kGuard) / bpp;
            // When w exceeds the pitch the column test cannot fire; a write past the last row is
            // then caught by the guard.
            if (!in || (int)(px % (size_t)pitch) >= w || (int)(px / (size_t)pitch) >= h) n++;
        }
        return n;
    }
};

TEST(KelGif, NeverWritesOutsideTheDestination) {
    struct Case {
        const char* what;
        int sw, sh;
        TestGifImage im;
        int pitch, w, h;
        bool bits16;
    };
    TestGifImage wide = Image(0, 0, 3000, 2);
    const Case cases[] = {
        {"image past right and bottom", 4, 4, Image(2, 2, 4, 4), 4, 4, 4, false},
        {"image past right, 16-bit", 4, 4, Image(2, 2, 4, 4), 4, 4, 4, true},
        {"image wholly outside", 8, 8, Image(6, 6, 2, 2), 4, 4, 4, false},
        {"width beyond pitch", 8, 2, Image(0, 0, 8, 2), 5, 8, 2, false},
        {"zero destination", 4, 4, Image(0, 0, 4, 4), 4, 0, 0, false},
        {"wider than the line buffer, 16-bit", 3000, 2, wide, 100, 100, 2, true},
        {"wider than the line buffer, 8-bit", 3000, 2, wide, 100, 100, 2, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> gif = MakeTestGif(c.sw, c.sh, TestPalette(256), {c.im});
        Guarded g(c.pitch, c.w, c.h, c.bits16);
        unsigned short pal[256];
        DecodeGifEx(gif.data(), Size(gif), g.dst(), pal, c.bits16, (short)c.pitch, c.w, c.h);
        EXPECT_EQ(g.stray(), 0) << c.what;
    }
    // The visible corner of the clipped image is decoded.
    std::vector<uint8_t> gif = MakeTestGif(4, 4, TestPalette(256), {Image(2, 2, 4, 4)});
    uint8_t dst[16];
    memset(dst, 0xEE, 16);
    DecodeGifEx(gif.data(), Size(gif), dst, nullptr, 0, 4, 4, 4);
    EXPECT_EQ(dst[10], 0);
    EXPECT_EQ(dst[11], 1);
    // The image is four wide but only two columns fit, so the next row starts at source pixel 4:
    // clipped pixels are consumed, not carried into the following row.
    EXPECT_EQ(dst[14], 4);
    EXPECT_EQ(dst[15], 5);
    EXPECT_EQ(dst[9], 0xEE);
}

TEST(KelGif, TruncatedAndDamagedStreamsStopSafely) {
    // The first image fills the screen and the second overlaps it with interlaced rows and a local
    // map, so the cuts below fall into both kinds of image.
    TestGifImage a = Image(0, 0, 16, 16), b = Image(4, 4, 8, 8, 7);
    b.interlace = true;
    b.localmap = TestPalette(128);
    std::vector<uint8_t> gif = MakeTestGif(16, 16, TestPalette(256), {a, b});
    for (size_t n = 0; n <= gif.size(); n++) {
        Guarded g(16, 16, 16, false);
        unsigned short pal[256];
        DecodeGifEx(gif.data(), (uint32_t)n, g.dst(), pal, 0, 16, 16, 16);
        ASSERT_EQ(g.stray(), 0) << "prefix " << n;
    }
    // Cut inside the second image: the first one is complete.
    Guarded cut(16, 16, 16, false);
    DecodeGifEx(gif.data(), Size(gif) - 30, cut.dst(), nullptr, 0, 16, 16, 16);
    // Offsets 0, 17 and 255 lie outside the second image's rows and columns 4 to 11, so they show
    // the first image however far the second got.
    EXPECT_EQ(cut.dst()[0], 0);
    EXPECT_EQ(cut.dst()[17], 17);
    EXPECT_EQ(cut.dst()[255], 255);

    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> bad = gif;
        // The first six bytes, the GIF signature, are spared so that the damage lands in the data
        // behind it.
        for (int k = 0; k < 4; k++) bad[6 + rng() % (bad.size() - 6)] = (uint8_t)rng();
        Guarded g(16, 16, 16, round & 1);
        unsigned short pal[256];
        DecodeGifEx(bad.data(), Size(bad), g.dst(), pal, round & 1, 16, 16, 16);
        ASSERT_EQ(g.stray(), 0) << "round " << round;
    }
    uint8_t none = 0xEE;
    DecodeGifEx(nullptr, 0, &none, nullptr, 0, 1, 1, 1);
    // Five bytes are fewer than the signature alone.
    DecodeGifEx(gif.data(), 5, &none, nullptr, 0, 1, 1, 1);
    EXPECT_EQ(none, 0xEE);
}

// Without a known data size the logical screen bounds the destination rows.
TEST(KelGif, DecodeGifUsesTheLogicalScreen) {
    std::vector<uint8_t> gif = MakeTestGif(4, 2, TestPalette(16), {Image(0, 1, 4, 3)});
    Guarded g(4, 4, 2, false);
    unsigned short pal[256];
    // No size or height is passed. The screen is two rows high and the image starts at row 1, so
    // only its first row, 0 to 3, lands, at offsets 4 to 7.
    DecodeGif(gif.data(), g.dst(), pal, 0, 4);
    EXPECT_EQ(g.stray(), 0);
    EXPECT_EQ(g.dst()[4], 0);
    EXPECT_EQ(g.dst()[7], 3);
}

TEST(KelGif, BackgroundFromGifOpaqueUnlessMagenta) {
    std::vector<TestRgb> plain = TestPalette(32);
    std::vector<TestRgb> keyed = plain;
    keyed[3] = TestRgb{255, 0, 255};
    // The palette is global and keeps what earlier decodes left, so clearing it gives a known
    // start in any test order.
    for (auto& p : kel_gif_pal) p = 0;
    std::vector<uint8_t> g1 = MakeTestGif(6, 3, plain, {Image(0, 0, 6, 3)});
    KEL_BgLoadGif16bitEx(7, g1.data(), Size(g1));
    EXPECT_EQ(kel_bg[7].format, 2);
    EXPECT_EQ(kel_bg[7].width, 6);
    EXPECT_EQ(kel_bg[7].height, 3);
    EXPECT_EQ(kel_bg[7].opaque, 1);
    const Color16* px = static_cast<const Color16*>(kel_bg[7].pixels);
    EXPECT_EQ(px[6 + 2], kel_gif_pal[(6 + 2) & 255]);

    std::vector<uint8_t> g2 = MakeTestGif(6, 3, keyed, {Image(0, 0, 6, 3)});
    // Slot 7 is loaded again without a delete; px belongs to the earlier load and must not be read
    // after this.
    KEL_BgLoadGif16bitEx(7, g2.data(), Size(g2));
    EXPECT_EQ(kel_bg[7].opaque, 0);

    // Format 1 keeps indexes with a palette of its own, so pixel 17 stays 17 and the magenta key
    // shows up in palette entry 3.
    KEL_BgLoadGifEx(8, g2.data(), Size(g2));
    EXPECT_EQ(kel_bg[8].format, 1);
    EXPECT_EQ(kel_bg[8].opaque, 0);
    EXPECT_EQ(kel_bg[8].palette[3], 0xF81F);
    EXPECT_EQ(static_cast<const uint8_t*>(kel_bg[8].pixels)[17], 17);
    KEL_BgDelete(7);
    KEL_BgDelete(8);
}
