// Sprite images and the sprite table: run tables, transparency, placement, frames, mirrored and
// limited copies, image registry and release, animation, and draws against a per-pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "KELlib.h"
#include "kel_test_gif.h"

namespace {

const TestRgb kMagenta = {255, 0, 255};

// A sprite image from a GIF of w x h pixels with the given indices and palette.
KEL_Sprite* Sprite(int w, int h, const std::vector<uint8_t>& px, const std::vector<TestRgb>& pal) {
    // One image covering the whole canvas, so its indices become the sprite's pixels. The GIF
    // bytes are freed on return, so the sprite must hold its own copy of pixels and palette.
    // Callers don't release the result: the image registers itself, and TearDown's
    // kel_cleanspritealloc frees it.
    TestGifImage im;
    im.w = w;
    im.h = h;
    im.pixels = px;
    std::vector<uint8_t> gif = MakeTestGif(w, h, pal, {im});
    return KEL_GifToSpriteEx(gif.data(), (uint32_t)gif.size());
}

// Converts a palette entry to the 16-bit value expected on screen; kMagenta, for instance, becomes
// 0xF81F.
Color16 C(const TestRgb& c) { return kel_rgb565(c.r, c.g, c.b); }

// The marker for an untouched pixel. A sprite colour used in these tests must differ from it, or a
// drawn pixel would pass for a skipped one.
const Color16 kClear = 0x1111;

// Gives each test an empty sprite table and a screen filled with kClear, so what a draw touched
// can be read back pixel by pixel.
class KelSprites : public ::testing::Test {
protected:
    // Draws go through kel_buffer while At reads kel_truebuffer, so the two must be the same
    // memory. Window 0 has inclusive corners and covers the 240 x 320 screen. With kel_FPS at 30,
    // an animation speed of 30 means one frame per update.
    void SetUp() override {
        KEL_InitSprites();
        kel_buffer = kel_truebuffer;
        for (auto& p : kel_truebuffer) p = kClear;
        kel_truewindow[0] = KEL_Rect{0, 0, 239, 319};
        kel_FPS = 30;
    }
    // Table entries still refer to the images freed here, so the table is emptied straight after
    // and nothing may draw in between.
    void TearDown() override {
        kel_cleanspritealloc();
        KEL_InitSprites();
        kel_cursprite = -1;
    }
    // There is no range check: x must be in 0..239 and y in 0..319.
    static Color16 At(int x, int y) { return kel_truebuffer[y * 240 + x]; }
};

}  // namespace

TEST_F(KelSprites, OpaqueImageHasNoRunTableAndDrawsEveryPixel) {
    std::vector<TestRgb> pal = TestPalette(16);
    KEL_Sprite* s = Sprite(4, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, pal);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format, 1);
    EXPECT_EQ(s->opaque, 1);
    EXPECT_EQ(s->runs, nullptr);
    EXPECT_EQ(s->rowtab, nullptr);
    // The position is the centre, and halves round down: left is 50 - (4 >> 1) = 48 and top is 50
    // - (3 >> 1) = 49, so columns 48 to 51 are drawn.
    KEL_CreateSprite(3, s, 4, 3, 50, 50);
    KEL_ShowSprite(3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(At(48 + x, 49 + y), C(pal[(size_t)(y * 4 + x)])) << x << "," << y;
    EXPECT_EQ(At(47, 49), kClear);
    EXPECT_EQ(At(52, 49), kClear);
}

// The magenta entry trades places with entry 0, in the palette and in the pixels alike, so the
// picture keeps its colours and a draw needs to test just for index 0. White starts at 0 so that
// its move to 5 can be seen.
TEST_F(KelSprites, TransparentIndexSwappedToZero) {
    std::vector<TestRgb> pal = TestPalette(8);
    pal[0] = {255, 255, 255};
    pal[5] = kMagenta;
    KEL_Sprite* s = Sprite(6, 1, {0, 5, 1, 5, 0, 2}, pal);
    EXPECT_EQ(s->opaque, 0);
    EXPECT_EQ(s->palette[0], 0xF81F);
    EXPECT_EQ(s->palette[5], 0xFFFF);
    const uint8_t want[6] = {5, 0, 1, 0, 5, 2};
    EXPECT_EQ(0, memcmp(s->pixels, want, 6));
}

// A row's runs alternate between hidden and visible counts, beginning with hidden, and rowtab
// holds the offset in runs where each row starts. In the 3 x 2 case row 0 is skip 1, draw 2, and
// row 1, at offset 2, is skip 0, draw 1, skip 2. Four 255 bytes close the table.
TEST_F(KelSprites, RunTables) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<uint8_t> px;
        std::vector<uint8_t> runs;
        std::vector<uint16_t> rowtab;
    };
    // Row 0 is 300 visible pixels and row 1 is 300 hidden ones, so each kind has to be split: 300
    // = 255 + 45, with a zero count of the other kind between.
    std::vector<uint8_t> wide(600, 1);
    std::fill(wide.begin() + 300, wide.end(), 0);
    const Case cases[] = {
        {"3 x 2", 3, 2, {0, 5, 5, 5, 0, 0}, {1, 2, 0, 1, 2, 255, 255, 255, 255}, {0, 2}},
        {"visible, hidden, visible", 6, 1, {0, 0, 1, 1, 0, 1}, {2, 2, 1, 1, 255, 255, 255, 255}, {0}},
        {"all visible, all hidden", 6, 2, {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0}, {0, 6, 6, 255, 255, 255, 255}, {0, 2}},
        // Runs longer than a count byte continue after an empty run of the other kind.
        {"300 wide", 300, 2, wide, {0, 255, 0, 45, 255, 0, 45, 255, 255, 255, 255}, {0, 4}},
    };
    for (const Case& c : cases) {
        std::vector<TestRgb> pal = TestPalette(8);
        // With magenta already at index 0 the swap changes nothing, so the pixels stay as the case
        // lists them.
        pal[0] = kMagenta;
        KEL_Sprite* s = Sprite(c.w, c.h, c.px, pal);
        ASSERT_EQ(s->opaque, 0) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(s->runs, s->runs + c.runs.size()), c.runs) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(s->rowtab, s->rowtab + c.h), c.rowtab) << c.what;
    }
}

// Entry 3 is the first magenta, so it becomes index 0 and is skipped. Entry 7 has the same colour
// but keeps its index, and column 11 therefore shows 0xF81F.
TEST_F(KelSprites, OnlyTheFirstMagentaEntryIsTransparent) {
    std::vector<TestRgb> pal = TestPalette(8);
    pal[3] = kMagenta;
    pal[7] = kMagenta;
    KEL_Sprite* s = Sprite(3, 1, {3, 7, 1}, pal);
    const uint8_t want[3] = {0, 7, 1};
    EXPECT_EQ(0, memcmp(s->pixels, want, 3));
    KEL_CreateSprite(0, s, 3, 1, 11, 0);
    KEL_ShowSprite(0);
    EXPECT_EQ(At(10, 0), kClear);
    EXPECT_EQ(At(11, 0), 0xF81F);
    EXPECT_EQ(At(12, 0), C(pal[1]));
}

TEST_F(KelSprites, CentredPlacement) {
    std::vector<uint8_t> px(21, 1);
    KEL_Sprite* s = Sprite(21, 1, px, TestPalette(2));
    // An odd width is symmetric about the centre: 100 - (21 >> 1) = 90 is the first column and 110
    // the last.
    KEL_CreateSprite(7, s, 21, 1, 100, 5);
    KEL_ShowSprite(7);
    EXPECT_EQ(At(89, 5), kClear);
    EXPECT_NE(At(90, 5), kClear);
    EXPECT_NE(At(110, 5), kClear);
    EXPECT_EQ(At(111, 5), kClear);
}

// Frame k of a 20 x 60 image is index k + 1 with its first 5k columns transparent.
TEST_F(KelSprites, FrameTwoOfThreeUsesItsPixelsAndRowOffsets) {
    // Frames are stacked from top to bottom, so y / 20 is the frame number. Frame 2 is index 3
    // with columns 0 to 9 transparent, which puts its first visible pixel at screen column 40 + 10
    // = 50.
    std::vector<uint8_t> px(20 * 60);
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 20; x++) px[(size_t)(y * 20 + x)] = x < 5 * (y / 20) ? 0 : (uint8_t)(y / 20 + 1);
    std::vector<TestRgb> pal = TestPalette(8);
    pal[0] = kMagenta;
    KEL_Sprite* s = Sprite(20, 60, px, pal);
    ASSERT_EQ(s->opaque, 0);
    KEL_SpriteEntry* e = KEL_CreateSprite(9, s, 20, 20, 50, 50);  // top-left (40, 40)
    e->frame = 2;
    KEL_ShowSprite(9);
    for (int y = 0; y < 20; y++) {
        EXPECT_EQ(At(49, 40 + y), kClear) << y;
        EXPECT_EQ(At(50, 40 + y), C(pal[3])) << y;
        EXPECT_EQ(At(59, 40 + y), C(pal[3])) << y;
    }
    EXPECT_EQ(At(50, 60), kClear);
    // The coordinates are relative to the current frame: (19, 0) reads image row 40, not row 0.
    EXPECT_EQ(KEL_GetSpritePixel(9, 19, 0), C(pal[3]));
    EXPECT_EQ(s->rowtab[40], s->rowtab[39] + 2);  // row 39: skip 5, draw 15
}

TEST_F(KelSprites, CopyChoiceMirrorsAndLimits) {
    std::vector<TestRgb> pal = TestPalette(8);
    pal[0] = kMagenta;
    KEL_Sprite* s = Sprite(4, 1, {1, 2, 3, 0}, pal);
    KEL_SpriteEntry* e = KEL_CreateSprite(5, s, 4, 1, 12, 0);  // columns 10..13
    // Mirrored, the row 1 2 3 0 reads 0 3 2 1, so the transparent pixel moves to column 10 and
    // index 1 to column 13.
    e->flipx = 1;
    KEL_ShowSprite(5);
    EXPECT_EQ(At(10, 0), kClear);
    EXPECT_EQ(At(11, 0), C(pal[3]));
    EXPECT_EQ(At(13, 0), C(pal[1]));

    // Creating the entry again clears flipx, so this draw is unmirrored. The limits are inclusive
    // and count from the sprite's own left edge: 1 to 2 leaves screen columns 11 and 12.
    e = KEL_CreateSprite(5, s, 4, 1, 12, 1);
    KEL_SetSpriteLimits(5, 1, 0, 2, 0);
    KEL_ShowSprite(5);
    EXPECT_EQ(At(10, 1), kClear);
    EXPECT_EQ(At(11, 1), C(pal[2]));
    EXPECT_EQ(At(12, 1), C(pal[3]));
    EXPECT_EQ(At(13, 1), kClear);

    struct Case {
        int32_t zoom, angle;
        bool drawn;
    };
    // A zoom of 1024 is natural size and angles wrap at 512, so 512 counts as unturned. The zoomed
    // and the turned case must leave the screen alone. Each case has its own row so that an
    // earlier draw can't answer for a later one.
    const Case cases[] = {{2048, 0, false}, {1024, 100, false}, {1024, 512, true}, {1024, 0, true}};
    int row = 2;
    for (const Case& c : cases) {
        e = KEL_CreateSprite(5, s, 4, 1, 12, row);
        e->zoom = c.zoom;
        e->angle = c.angle;
        KEL_ShowSprite(5);
        EXPECT_EQ(At(10, row) != kClear, c.drawn) << c.zoom << " " << c.angle;
        row++;
    }
}

TEST_F(KelSprites, TableRangeAndRecreation) {
    KEL_Sprite* s = Sprite(2, 2, {1, 1, 1, 1}, TestPalette(2));
    // The empty range is inverted, lowest above highest, so the first sprite created sets both
    // ends.
    EXPECT_EQ(kel_minsprite, 4096);
    EXPECT_EQ(kel_maxsprite, -1);
    KEL_SpriteEntry* e = KEL_CreateSprite(50, s, 2, 2, 0, 0);
    KEL_CreateSprite(10, s, 2, 2, 0, 0);
    EXPECT_EQ(kel_minsprite, 10);
    EXPECT_EQ(kel_maxsprite, 50);
    EXPECT_EQ(kel_sprites[20], nullptr);
    e->prio = 7;
    e->frame = 1;
    e->alpha = 3;
    e->animfirst = 4;
    // An existing number keeps its entry, so pointers held to it stay valid. Drawing state returns
    // to its defaults while the animation fields survive, as animfirst shows. The x passed in
    // wraps to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(KEL_CreateSprite(50, s, 2, 2, 70000, 1), e);
    EXPECT_EQ(e->prio, 0);
    EXPECT_EQ(e->frame, 0);
    EXPECT_EQ(e->alpha, 32);
    EXPECT_EQ(e->zoom, 1024);
    EXPECT_EQ(e->animfirst, 4);
    EXPECT_EQ(e->x, (int16_t)70000);
    EXPECT_EQ(e->lim.x2, 1);
    EXPECT_EQ(e->lim.y2, 1);
}

TEST_F(KelSprites, ImageRegistryAndRelease) {
    // Counted from the value found, as images take consecutive slots in the order they are made.
    uint16_t before = kel_nsprite_alloc;
    KEL_Sprite* a = Sprite(2, 1, {0, 1}, TestPalette(2));
    std::vector<TestRgb> keyed = TestPalette(2);
    keyed[0] = kMagenta;
    KEL_Sprite* b = Sprite(2, 1, {0, 1}, keyed);
    EXPECT_EQ(kel_nsprite_alloc, before + 2);
    EXPECT_EQ(kel_sprite_alloc[before], a);
    EXPECT_EQ(kel_sprite_alloc[before + 1], b);
    KEL_DeleteSpriteImage(nullptr);
    kel_cleanspritealloc();
    EXPECT_EQ(kel_nsprite_alloc, 0);

    // A valid signature followed by the little-endian width 0 and height 1. Passing 8 bytes ends
    // the data just after the width.
    const uint8_t junk[12] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(KEL_GifToSpriteEx(junk, sizeof junk), nullptr);  // zero width
    EXPECT_EQ(KEL_GifToSpriteEx(junk, 8), nullptr);            // header cut short
}

TEST_F(KelSprites, AnimationStepping) {
    KEL_Sprite* s = Sprite(1, 4, {1, 1, 1, 1}, TestPalette(2));
    struct Case {
        const char* what;
        int16_t first, last, speed;
        uint8_t bounce;
        int16_t repeats;
        std::vector<int> frames;  // after each update
        bool running_after;
    };
    // Speed is in frames per second against kel_FPS: 10 at 30 moves one frame every third update,
    // 60 moves two. Repeats of 0 or -1 run endlessly. A bounce pass goes one way, so two passes
    // over 0 to 2 give 1, 2, 1, 0 and stop there, while a single pass without bounce ends back on
    // its first frame.
    const Case cases[] = {
        {"every third refresh, endless", 0, 3, 10, 0, 0, {0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0, 1}, true},
        {"two frames a refresh", 0, 3, 60, 0, -1, {2, 0, 2, 0}, true},
        {"bounce, two passes", 0, 2, 30, 1, 2, {1, 2, 1, 0, 0, 0}, false},
        {"bounce endless", 0, 2, 30, 1, 0, {1, 2, 1, 0, 1, 2, 1}, true},
        {"once without bounce", 1, 2, 30, 0, 1, {2, 1, 1}, false},
        {"backwards", 3, 1, 30, 0, 0, {2, 1, 3, 2}, true},
    };
    for (const Case& c : cases) {
        KEL_SpriteEntry* e = KEL_CreateSprite(1, s, 1, 1, 0, 0);
        KEL_StartSpriteAnimEx(1, c.first, c.last, c.speed, c.bounce, c.repeats);
        std::vector<int> got;
        for (size_t k = 0; k < c.frames.size(); k++) {
            KEL_UpdateSpriteAnim(1);
            got.push_back(e->frame);
        }
        EXPECT_EQ(got, c.frames) << c.what;
        EXPECT_EQ(e->animon != 0, c.running_after) << c.what;
    }
    // The refresh's draw advances the animation; without a measured rate nothing moves.
    KEL_SpriteEntry* e = KEL_CreateSprite(1, s, 1, 1, 0, 0);
    KEL_StartSpriteAnimEx(1, 0, 3, 30, 0, 0);
    KEL_ShowSprite(1);
    EXPECT_EQ(e->frame, 1);
    kel_FPS = 0;
    KEL_UpdateSpriteAnim(1);
    EXPECT_EQ(e->frame, 1);
}

namespace {

// The straightforward draw every sprite copy routine must match, pixel by pixel: a frame pixel
// lands where it lies inside the entry's window, the sprite limits and the frame; index 0 is
// transparent (an opaque image's index 0 is drawn by the unmirrored copy only); mirroring reads
// the source backwards; below full opacity the colour is blended at the entry's alpha.
void ReferenceShow(const KEL_SpriteEntry& e, Color16* screen) {
    if (e.zoom != 1024 || (e.angle & 511) != 0 || !e.pixels || e.alpha <= 0) return;
    // The mask wraps the window number into the table, which works as a remainder because
    // KEL_NWINDOWS is a power of two.
    const KEL_Rect& win = kel_truewindow[e.window & (KEL_NWINDOWS - 1)];
    const int left = e.x - (e.w >> 1), top = e.y - (e.h >> 1);
    // One byte per pixel, frames one after another: frame 2 of a 20 x 20 sprite starts at byte 2 *
    // 20 * 20 = 800.
    const uint8_t* px = static_cast<const uint8_t*>(e.pixels) + (size_t)e.frame * e.framew * e.frameh;
    const bool flipped = e.flipx || e.flipy;
    for (int sy = 0; sy < e.h; sy++)
        for (int sx = 0; sx < e.w; sx++) {
            const int x = left + sx, y = top + sy;
            // Both corners are inclusive. A window whose first corner lies past its second admits
            // no pixel, and the random test does produce such windows.
            if (x < win.x1 || x > win.x2 || y < win.y1 || y > win.y2) continue;
            // Limits apply to the place on screen, before mirroring, so flipping a sprite changes
            // which source pixels they let through.
            if (sx < e.lim.x1 || sx > e.lim.x2 || sy < e.lim.y1 || sy > e.lim.y2) continue;
            const uint8_t i = px[(e.flipy ? e.h - 1 - sy : sy) * e.w + (e.flipx ? e.w - 1 - sx : sx)];
            if (i == 0 && (!e.opaque || flipped)) continue;
            Color16& d = screen[y * 240 + x];
            d = e.alpha >= 32 ? e.palette[i] : kel_blend(d, e.palette[i], (uint32_t)e.alpha);
        }
}

}  // namespace

// 2,000 random images (transparent or opaque, 1 to 3 frames, rows up to 300 wide so long runs
// split), each drawn 100 times at random places, windows, sprite limits, frames, opacities and
// mirrorings, with palette entries and pixels rewritten between draws: every draw must match the
// reference on its box and a 2-pixel margin around it.
TEST_F(KelSprites, DrawsMatchAPerPixelReferenceOverRandomImages) {
    // The fixed seed repeats the same images and draws on each run with the same standard library.
    // Adding, removing or reordering a pick call shifts everything after it.
    std::mt19937 rng(20261218);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Color16> expect(240 * 320);
    int draws = 0, mismatched = 0;
    for (int image = 0; image < 2000; image++) {
        // About one image in a hundred is 250 to 300 wide, enough for runs beyond the 255 a count
        // byte holds.
        const int w = pick(0, 99) == 0 ? pick(250, 300) : pick(1, 40), fh = pick(1, 20), frames = pick(1, 3);
        std::vector<TestRgb> pal(16);
        for (TestRgb& c : pal) c = TestRgb{(uint8_t)pick(0, 255), (uint8_t)pick(0, 255), (uint8_t)pick(0, 255)};
        const bool transparent = pick(0, 4) != 0;
        int key = -1;
        if (transparent) {
            key = pick(0, 15);
            pal[(size_t)key] = kMagenta;
        } else {
            // A chance magenta would make the image transparent, so its green is raised by one.
            for (TestRgb& c : pal)
                if (c.r == 255 && c.g == 0 && c.b == 255) c.g = 1;
        }
        // Runs of transparent and visible pixels of random lengths.
        std::vector<uint8_t> px((size_t)(w * fh * frames));
        // Runs ignore row ends, so one may continue into the next row or frame. In a visible run
        // the key index is replaced by its neighbour, with 15 wrapping to 0.
        for (size_t i = 0; i < px.size();) {
            const bool clear = transparent && pick(0, 2) == 0;
            for (int n = pick(1, w); n > 0 && i < px.size(); n--, i++) {
                int v = pick(0, 15);
                if (clear) v = key;
                else if (v == key) v = (key + 1) % 16;
                px[i] = (uint8_t)v;
            }
        }
        KEL_Sprite* s = Sprite(w, fh * frames, px, pal);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->opaque, transparent ? 0 : 1);
        KEL_SpriteEntry* e = KEL_CreateSprite(3, s, (int16_t)w, (int16_t)fh, 0, 0);
        for (int k = 0; k < 100; k++, draws++) {
            // The range reaches past each screen edge, so sprites are also drawn partly or wholly
            // off screen.
            e->x = (int16_t)pick(-w, 240 + w);
            e->y = (int16_t)pick(-fh, 320 + fh);
            e->frame = (int16_t)pick(0, frames - 1);
            e->window = (uint8_t)pick(0, 3);
            KEL_Rect& win = kel_truewindow[e->window];
            win = pick(0, 1) ? KEL_Rect{0, 0, 239, 319}
                             : KEL_Rect{(int16_t)pick(0, 239), (int16_t)pick(0, 319), (int16_t)pick(0, 239),
                                        (int16_t)pick(0, 319)};
            e->lim = pick(0, 2) ? KEL_Rect{0, 0, (int16_t)(w - 1), (int16_t)(fh - 1)}
                                : KEL_Rect{(int16_t)pick(-2, w), (int16_t)pick(-2, fh), (int16_t)pick(-2, w + 1),
                                           (int16_t)pick(-2, fh + 1)};
            // Three draws in four are fully opaque. The rest span -1 to 33 to cover both ends: 0
            // and below draws nothing, 32 and above copies without blending.
            e->alpha = (int16_t)(pick(0, 3) ? 32 : pick(-1, 33));
            e->flipx = (int8_t)(pick(0, 6) == 0);
            e->flipy = (int8_t)(pick(0, 6) == 0);
            if (pick(0, 19) == 0) KEL_SetSpritePalette(s, (uint8_t)pick(1, 15), (Color16)pick(0, 65535));
            if (pick(0, 29) == 0) {  // a visible pixel rewritten with another visible index
                // Index 0 is neither overwritten nor written, so the hidden and visible runs built
                // from the original pixels still fit. The direct write has to be announced with
                // KEL_SpriteImageChanged.
                uint8_t& p = static_cast<uint8_t*>(s->pixels)[(size_t)pick(0, (int)px.size() - 1)];
                if (p != 0) p = (uint8_t)pick(1, 15);
                KEL_SpriteImageChanged(s);
            }
            // The box and its margin get fresh random pixels; the reference works on a copy.
            const int x0 = std::max(0, e->x - (w >> 1) - 2), x1 = std::min(239, e->x - (w >> 1) + w + 1);
            const int y0 = std::max(0, e->y - (fh >> 1) - 2), y1 = std::min(319, e->y - (fh >> 1) + fh + 1);
            for (int y = y0; y <= y1; y++)
                for (int x = x0; x <= x1; x++)
                    expect[(size_t)(y * 240 + x)] = kel_truebuffer[y * 240 + x] = (Color16)pick(0, 65535);
            // Both draws start from the same random background, which blending needs because its
            // result depends on the pixel underneath.
            ReferenceShow(*e, expect.data());
            KEL_ShowSprite(3);
            bool same = true;
            for (int y = y0; y <= y1 && same; y++)
                for (int x = x0; x <= x1 && same; x++) same = kel_truebuffer[y * 240 + x] == expect[(size_t)(y * 240 + x)];
            // Each mismatch is counted but just the first five are described, to keep a broad
            // failure readable.
            if (!same && mismatched++ < 5)
                ADD_FAILURE() << "image " << image << " draw " << k << ": " << w << "x" << fh << " frame " << e->frame
                              << " at " << e->x << "," << e->y << " alpha " << e->alpha << " flip " << (int)e->flipx
                              << (int)e->flipy;
        }
        // Frees the image after its 100 draws. Entry 3 still refers to it until the next round
        // creates the entry again, before any draw.
        kel_cleanspritealloc();
    }
    EXPECT_EQ(mismatched, 0) << "of " << draws << " draws";
    kel_truewindow[0] = KEL_Rect{0, 0, 239, 319};
}

// The 16-bit copy a draw keeps of an image never goes stale: a palette entry, a pixel or the
// frame changed between two refreshes shows in the second.
TEST_F(KelSprites, ChangesShowOnTheNextRefresh) {
    HEIGHT = 320;
    KEL_Init();
    // A refresh repaints the background, so pixels no sprite covers must come out as kClear for
    // the comparisons below.
    kel_bgcolor = kClear;
    std::vector<TestRgb> pal = TestPalette(4);
    pal[0] = kMagenta;
    // Two 4 x 1 frames: 0 1 2 1 and 2 2 0 3.
    KEL_Sprite* s = Sprite(4, 2, {0, 1, 2, 1, 2, 2, 0, 3}, pal);
    KEL_SpriteEntry* e = KEL_CreateSprite(3, s, 4, 1, 52, 60);  // columns 50..53
    auto row = [] { return std::vector<Color16>{At(50, 60), At(51, 60), At(52, 60), At(53, 60)}; };
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(row(), (std::vector<Color16>{kClear, C(pal[1]), C(pal[2]), C(pal[1])}));
    KEL_SetSpritePalette(s, 1, 0x07E0);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(row(), (std::vector<Color16>{kClear, 0x07E0, C(pal[2]), 0x07E0}));
    // Column 53 goes from index 1 to 3. The library can't see a write through the pointer, so the
    // call after it is what makes the kept copy be rebuilt.
    static_cast<uint8_t*>(s->pixels)[3] = 3;
    KEL_SpriteImageChanged(s);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(row(), (std::vector<Color16>{kClear, 0x07E0, C(pal[2]), C(pal[3])}));
    // A new frame number needs no announcement. Column 52 is transparent in frame 1, so it must
    // also lose the colour the previous refresh left there.
    e->frame = 1;
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(row(), (std::vector<Color16>{C(pal[2]), C(pal[2]), kClear, C(pal[3])}));
}
