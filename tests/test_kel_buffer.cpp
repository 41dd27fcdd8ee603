// Copy routines: the blend, copy limits, fast / transparent / mirrored copies, RLE copies.
#include <random>
#include <vector>

#include "kel_draw_testutil.h"

namespace {

const Color16 kWhite = 0xFFFF, kBlack = 0x0000, kRed = 0xF800, kBlue = 0x001F, kGrey = 0x2104;

// Tests start from a black screen, so a pixel that differs from black was drawn. The current
// sprite is put back to -1 afterwards, since a selected sprite narrows copies with its own limits.
class CopyTest : public ::testing::Test {
  protected:
    void SetUp() override { kel_test_screen(kBlack); }
    void TearDown() override { kel_cursprite = -1; }
};

// Each channel is mixed on its own in 32nds, from 0 (destination kept) to 32 (source alone), and
// cut down to an integer. Halfway from white to black, green is 63 * 16 / 32 = 31.
TEST(Blend, ThirtyTwoLevels) {
    struct Case {
        Color16 d, s;
        uint32_t a;
        Color16 want;
    } cases[] = {
        {kWhite, kBlack, 16, 0x7BEF},  // red 15, green 31, blue 15
        {kWhite, kBlack, 0, kWhite},
        {kWhite, kBlack, 32, kBlack},
        {kBlack, kWhite, 16, 0x7BEF},
        {kBlack, kRed, 8, 0x3800},     // red 31 * 8 / 32 = 7
        {kBlue, kRed, 32, kRed},
    };
    for (const Case& c : cases) EXPECT_EQ(kel_blend(c.d, c.s, c.a), c.want) << c.d << " " << c.s << " " << c.a;
}

// Long fills take the C library's wide fill, short ones the pair loop: both against a plain loop
// for random starts (either alignment), lengths on both sides of the switch, and colours, with
// the pixels around the fill left alone.
TEST(FillPixels, MatchesAPlainLoop) {
    // The seed is fixed, so a failure comes back with the same start and length.
    std::mt19937 rng(77);
    std::vector<Color16> got(4200), want(4200);
    for (int i = 0; i < 3000; i++) {
        // Start and length reach 63 + 3999 = 4062 at most, which leaves untouched pixels behind
        // the fill in the 4200 element buffer. About half of the lengths are below 300, and a
        // length of 0 can occur too.
        const size_t start = rng() % 64, n = rng() % 2 ? rng() % 300 : rng() % 4000;
        const Color16 c = (Color16)rng();
        // The background changes from pixel to pixel, so a stray write beside the fill shows up in
        // the comparison.
        for (size_t k = 0; k < got.size(); k++) got[k] = want[k] = (Color16)(k * 40503u);
        for (size_t k = start; k < start + n; k++) want[k] = c;
        kel_fillpixels(got.data() + start, n, c);
        ASSERT_EQ(got, want) << "start " << start << " n " << n;
    }
}

// The limits are in image coordinates: c0 and r0 are the first column and row drawn, c1 and r1 lie
// one past the last. The window is inclusive, hence the added 1: x 10..30 over an image at 0 gives
// 10 and 31.
TEST_F(CopyTest, CopyLimits) {
    struct Case {
        KEL_Rect win;
        int32_t x, y, w, h;
        int16_t c0, r0, c1, r1;
    } cases[] = {
        {{0, 0, 239, 319}, -10, 0, 30, 5, 10, 0, 30, 5},    // left edge: columns 10..29 visible
        {{0, 0, 239, 319}, 220, 0, 30, 5, 0, 0, 20, 5},     // x + w = 250: c1 = 240 - x
        {{0, 0, 239, 319}, 5, -3, 4, 10, 0, 3, 4, 10},      // top edge
        {{0, 0, 239, 271}, 0, 260, 10, 20, 0, 0, 10, 12},   // bottom of a 0..271 window
        {{10, 20, 30, 40}, 0, 0, 100, 100, 10, 20, 31, 41}, // window inside the image
        {{0, 300, 239, 271}, 0, 0, 240, 320, 0, 300, 240, 272},  // empty window: r0 >= r1
    };
    for (const Case& c : cases) {
        kel_truewindow[0] = c.win;
        KEL_AdjustCopyLimits(c.x, c.y, c.w, c.h);
        EXPECT_EQ(kel_limits[0], c.c0);
        EXPECT_EQ(kel_limits[1], c.r0);
        EXPECT_EQ(kel_limits[2], c.c1);
        EXPECT_EQ(kel_limits[3], c.r1);
    }
}

// At x = -10, screen column 0 shows image column 10, and 20 columns remain. Rows hold 100..129 and
// 150..179, so a pixel from the wrong row or column cannot match by accident.
TEST_F(CopyTest, ImageOffTheLeftEdgeShowsItsRightPart) {
    std::vector<Color16> img(30 * 2);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 30; c++) img[r * 30 + c] = (Color16)(100 + c + 50 * r);
    KEL_Copy16bitFastCopy(img.data(), 30, 2, -10, 7, 32);
    for (int r = 0; r < 2; r++)
        for (int sx = 0; sx < 20; sx++) EXPECT_EQ(kel_test_px(sx, 7 + r), 100 + sx + 10 + 50 * r);
    EXPECT_EQ(kel_test_px(20, 7), kBlack);
}

TEST_F(CopyTest, RightEdgeLastColumnIs239) {
    std::vector<Color16> img(30, kRed);
    KEL_Copy16bitFastCopy(img.data(), 30, 1, 220, 0, 32);
    EXPECT_EQ(kel_test_changed(kBlack).size(), 20u);
    EXPECT_EQ(kel_test_px(239, 0), kRed);
    EXPECT_EQ(kel_test_px(219, 0), kBlack);
}

// The sprite's limits are inclusive: 0..9 both ways leaves 10 x 10 = 100 pixels of the 20 x 20
// image. The old table entry is restored before the checks, so a failed check does not leave the
// test's entry behind.
TEST_F(CopyTest, SpriteSourceLimitsNarrowTheCopy) {
    static KEL_SpriteEntry entry;
    entry.lim = {0, 0, 9, 9};
    KEL_SpriteEntry* saved = kel_sprites[77];
    kel_sprites[77] = &entry;
    kel_cursprite = 77;
    std::vector<Color16> img(20 * 20, kRed);
    KEL_Copy16bitToScreen(img.data(), 20, 20, 50, 60, 32, 0, 0);
    kel_sprites[77] = saved;
    PixelMap m = kel_test_changed(kBlack);
    EXPECT_EQ(m.size(), 100u);
    EXPECT_EQ(m.begin()->first, std::make_pair(50, 60));
    EXPECT_EQ(m.rbegin()->first, std::make_pair(59, 69));
}

// Every copy routine, over one 2x1 image whose second pixel is "transparent" for its kind.
TEST_F(CopyTest, OpacityAndTransparencyPerRoutine) {
    const Color16 img16[2] = {kBlack, 0xF81F};
    const uint8_t img8[2] = {1, 0};
    const Color16 pal[256] = {kRed, kBlack};  // entry 0 holds a real colour, still skipped
    // Skip 0, draw 1, skip 1, then the end marks. The table alone decides what is left out,
    // whatever colour the second pixel holds.
    const uint8_t runs[] = {0, 1, 1, 255, 255, 255, 255};
    const uint16_t rowtab[1] = {0};
    struct Case {
        const char* name;
        int routine;
        int32_t a;
        Color16 want0, want1;
    } cases[] = {
        {"fast16 a32", 0, 32, kBlack, 0xF81F},  // magenta drawn as a colour
        {"fast16 a16", 0, 16, 0x7BEF, kel_blend(kWhite, 0xF81F, 16)},
        {"fast16 a0", 0, 0, kWhite, kWhite},
        {"fast8 a32", 1, 32, kBlack, kRed},
        {"transp16 a32", 2, 32, kBlack, kWhite},
        {"transp16 a16", 2, 16, 0x7BEF, kWhite},
        {"transp16 a0", 2, 0, kWhite, kWhite},
        {"transp8 a32", 3, 32, kBlack, kWhite},
        {"transp8 a16", 3, 16, 0x7BEF, kWhite},
        {"rle16 a32", 4, 32, kBlack, kWhite},
        {"rle16 a16", 4, 16, 0x7BEF, kWhite},
        {"rle8 a16", 5, 16, 0x7BEF, kWhite},
    };
    for (const Case& c : cases) {
        kel_test_screen(kWhite);
        switch (c.routine) {
            case 0: KEL_Copy16bitFastCopy(img16, 2, 1, 0, 0, c.a); break;
            case 1: KEL_Copy8bitFastCopy(img8, pal, 2, 1, 0, 0, c.a); break;
            case 2: KEL_Copy16bitToScreen(img16, 2, 1, 0, 0, c.a, 0, 0); break;
            case 3: KEL_Copy8bitToScreen(img8, pal, 2, 1, 0, 0, c.a, 0, 0); break;
            case 4: KEL_Copy16bitRLE(img16, runs, rowtab, 2, 1, 0, 0, c.a); break;
            case 5: KEL_Copy8bitRLE(img8, pal, runs, rowtab, 2, 1, 0, 0, c.a); break;
        }
        EXPECT_EQ(kel_test_px(0, 0), c.want0) << c.name;
        EXPECT_EQ(kel_test_px(1, 0), c.want1) << c.name;
        // The column just right of the image must stay white, which catches a copy that runs one
        // pixel too far.
        EXPECT_EQ(kel_test_px(2, 0), kWhite) << c.name;
    }
}

// The image is mirrored as a whole and clipped afterwards. At x = -1 the mirrored row 4 3 2 1
// loses its first column, leaving 3 2 1 and an untouched column 3.
TEST_F(CopyTest, Mirroring) {
    // 4 x 2 image: row 0 = P Q R S, row 1 = T U V W.
    const Color16 img16[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t img8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Color16 pal[256] = {};
    // Palette entry i is colour i, so one table of expected values serves both depths. Index 0
    // stays unused because the 8-bit copy skips it.
    for (int i = 1; i <= 8; i++) pal[i] = (Color16)i;
    struct Case {
        int32_t x;
        int8_t mx, my;
        Color16 row0[4], row1[4];  // screen columns x.. (0 = untouched)
    } cases[] = {
        {0, 0, 0, {1, 2, 3, 4}, {5, 6, 7, 8}},
        {0, 1, 0, {4, 3, 2, 1}, {8, 7, 6, 5}},
        {0, 0, 1, {5, 6, 7, 8}, {1, 2, 3, 4}},
        {0, 1, 1, {8, 7, 6, 5}, {4, 3, 2, 1}},
        {-1, 1, 0, {3, 2, 1, 0}, {7, 6, 5, 0}},  // clipped: R Q P on columns 0..2
        {-1, 0, 0, {2, 3, 4, 0}, {6, 7, 8, 0}},
    };
    for (int eight = 0; eight < 2; eight++) {
        for (const Case& c : cases) {
            kel_test_screen(0);
            if (eight)
                KEL_Copy8bitToScreen(img8, pal, 4, 2, c.x, 0, 32, c.mx, c.my);
            else
                KEL_Copy16bitToScreen(img16, 4, 2, c.x, 0, 32, c.mx, c.my);
            for (int i = 0; i < 4; i++) {
                EXPECT_EQ(kel_test_px(i, 0), c.row0[i]) << eight << " x=" << c.x << " mx=" << (int)c.mx;
                EXPECT_EQ(kel_test_px(i, 1), c.row1[i]) << eight << " x=" << c.x << " my=" << (int)c.my;
            }
        }
    }
}

// Run table for rows of 0/1 visibility flags, in the layout the sprite converter writes.
struct Rle {
    std::vector<uint8_t> runs;
    std::vector<uint16_t> rowtab;
};

// For 0 0 1 1 0 1 the result is skip 2, draw 2, skip 1, draw 1. A row that ends visible gets no
// closing skip of 0. The four 255 marks come once, after the last row. Counts are kept in a byte,
// so test rows have to stay short.
Rle encode(const std::vector<std::vector<int>>& rows) {
    Rle r;
    for (const auto& row : rows) {
        r.rowtab.push_back((uint16_t)r.runs.size());
        size_t i = 0;
        auto count = [&](int v) {
            uint8_t n = 0;
            while (i < row.size() && row[i] == v) n++, i++;
            r.runs.push_back(n);
        };
        count(0);  // the leading skip, 0 when the row starts visible
        while (i < row.size()) {
            count(1);
            if (i < row.size()) count(0);
        }
    }
    for (int i = 0; i < 4; i++) r.runs.push_back(255);
    return r;
}

TEST(RleLayout, EncoderMatchesTheFormat) {
    EXPECT_EQ(encode({{0, 0, 1, 1, 0, 1}}).runs, (std::vector<uint8_t>{2, 2, 1, 1, 255, 255, 255, 255}));
    EXPECT_EQ(encode({{1, 1, 1, 1, 1, 1}}).runs, (std::vector<uint8_t>{0, 6, 255, 255, 255, 255}));
    EXPECT_EQ(encode({{0, 0, 0, 0, 0, 0}}).runs, (std::vector<uint8_t>{6, 255, 255, 255, 255}));
}

// Tries all 21 windows with c0 < c1 over six columns, at both depths, so clipping can begin or end
// inside a skip, inside a drawn run, or on the border between them.
TEST_F(CopyTest, RleRowClippedOnTheLeft) {
    // Row 2, 2, 1, 1: visible columns 2, 3, 5; drawn with c0 = window.x1 - x.
    const std::vector<std::vector<int>> rows = {{0, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}};
    Rle rle = encode(rows);
    Color16 img16[18];
    uint8_t img8[18];
    Color16 pal[256] = {};
    // Pixels are numbered from 10 upwards, which keeps them apart from the background 0 and makes
    // a wrong source position visible. The palette maps these numbers to themselves.
    for (int i = 0; i < 18; i++) img16[i] = (Color16)(10 + i), img8[i] = (uint8_t)(10 + i), pal[10 + i] = (Color16)(10 + i);
    for (int c0 = 0; c0 < 6; c0++) {
        for (int c1 = c0 + 1; c1 <= 6; c1++) {
            for (int eight = 0; eight < 2; eight++) {
                kel_test_screen(0);
                // The window's right edge is inclusive, so the exclusive limit c1 becomes 100 + c1
                // - 1.
                kel_truewindow[0] = {(int16_t)(100 + c0), 0, (int16_t)(100 + c1 - 1), 319};
                if (eight)
                    KEL_Copy8bitRLE(img8, pal, rle.runs.data(), rle.rowtab.data(), 6, 3, 100, 20, 32);
                else
                    KEL_Copy16bitRLE(img16, rle.runs.data(), rle.rowtab.data(), 6, 3, 100, 20, 32);
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 6; c++) {
                        bool shown = rows[r][c] && c >= c0 && c < c1;
                        EXPECT_EQ(kel_test_px(100 + c, 20 + r), shown ? 10 + r * 6 + c : 0)
                            << "c0=" << c0 << " c1=" << c1 << " row " << r << " col " << c;
                    }
            }
        }
    }
}

// The window cuts the first drawn run, columns 2 and 3, in half. The copy has to draw what is left
// of that run and still keep its place for the single pixel at column 5.
TEST_F(CopyTest, RleFromColumnThreeDrawsColumnsThreeAndFive) {
    Rle rle = encode({{0, 0, 1, 1, 0, 1}});
    const Color16 img[6] = {kRed, kRed, kRed, kRed, kRed, kRed};
    kel_truewindow[0] = {3, 0, 239, 319};
    KEL_Copy16bitRLE(img, rle.runs.data(), rle.rowtab.data(), 6, 1, 0, 0, 32);
    PixelMap m = kel_test_changed(kBlack);
    EXPECT_EQ(m, (PixelMap{{{3, 0}, kRed}, {{5, 0}, kRed}}));
}

TEST_F(CopyTest, FullWidthOpaqueImageCopiedWhole) {
    std::vector<Color16> img(240 * 320);
    for (size_t i = 0; i < img.size(); i++) img[i] = (Color16)(i * 7 + 1);
    KEL_Copy16bitFastCopy(img.data(), 240, 320, 0, 0, 32);
    // The image is as wide as the screen, so buffer and source have the same layout and can be
    // compared as one block of bytes.
    EXPECT_EQ(memcmp(kel_truebuffer, img.data(), img.size() * 2), 0);

    // Clipped to rows 0..271 and placed lower: rows 0..271 of the screen from source rows 0..261.
    kel_test_screen(kGrey);
    kel_truewindow[0] = {0, 0, 239, 271};
    KEL_Copy16bitFastCopy(img.data(), 240, 320, 0, 10, 32);
    EXPECT_EQ(kel_test_px(0, 9), kGrey);
    // With the image at y = 10, the window's last row, 271, shows source row 261. That makes 262
    // rows, starting 10 * 240 pixels into the buffer, and rows 9 and 272 keep the grey.
    EXPECT_EQ(memcmp(kel_truebuffer + 10 * 240, img.data(), 262 * 240 * 2), 0);
    EXPECT_EQ(kel_test_px(0, 272), kGrey);
}

}  // namespace
