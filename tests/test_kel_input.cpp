// Per-frame stylus and key state, sprite hit tests and sprite dragging.
#include <gtest/gtest.h>

#include <vector>

#include "KELlib.h"
#include "kel_main.h"

namespace {

struct Input : ::testing::Test {
    KEL_SpriteEntry entry{};
    std::vector<uint8_t> pixels8;
    std::vector<Color16> pixels16;
    std::vector<uint8_t> mask;

    void SetUp() override {
        HEIGHT = 320;
        KEL_InitStylus();
        KEL_MovedSprite = {};
        PadInfo = {};
        Pad = {};
        stylusheld = stylustoggle = 0;
        entry = {};
        entry.visible = 1;
        entry.x = 179;
        entry.y = 284;
        entry.w = entry.h = 24;
        entry.zoom = 1024;
        entry.format = 2;
        kel_sprites[1] = &entry;
    }
    void TearDown() override { kel_sprites[1] = nullptr; }

    // One frame end with the raw stylus at (x, y), held or not.
    void frame(uint8_t held, int16_t x, int16_t y) {
        stylusheld = held;
        stylusx = x;
        stylusy = y;
        KEL_UpdateInput();
    }
    void at(int16_t x, int16_t y) {
        Stylus.x = x;
        Stylus.y = y;
    }
};

TEST_F(Input, StartValues) {
    EXPECT_EQ(Stylus.x, 120);
    EXPECT_EQ(Stylus.y, 160);
    EXPECT_EQ(Stylus.held | Stylus.pressed | Stylus.released, 0);
}

TEST_F(Input, EdgesPositionAndMovement) {
    frame(1, 10, 20);
    EXPECT_EQ(Stylus.pressed, 1);
    EXPECT_EQ(Stylus.dx, 0);  // no movement in the press frame
    EXPECT_EQ(Stylus.x, 10);
    frame(1, 13, 18);
    EXPECT_EQ(Stylus.pressed, 0);
    EXPECT_EQ(Stylus.held, 1);
    EXPECT_EQ(Stylus.dx, 3);
    EXPECT_EQ(Stylus.dy, -2);
    frame(0, 50, 60);
    EXPECT_EQ(Stylus.released, 1);
    EXPECT_EQ(Stylus.held, 0);
    EXPECT_EQ(Stylus.x, 13);  // keeps the last held position
    EXPECT_EQ(Stylus.y, 18);
    EXPECT_EQ(Stylus.dx, 3);  // unchanged while up
    frame(0, 50, 60);
    EXPECT_EQ(Stylus.released, 0);
}

TEST_F(Input, EnterKeyIsOneFrame) {
    PadInfo.enter = 1;
    KEL_UpdateInput();
    EXPECT_EQ(Pad.enter, 1);
    EXPECT_EQ(Pad.enter_pressed, 1);
    EXPECT_EQ(PadInfo.enter, 0);
    KEL_UpdateInput();
    EXPECT_EQ(Pad.enter_pressed, 0);
    EXPECT_EQ(Pad.enter_previous, 1);
}

TEST_F(Input, TouchedRectangleAndDragStartArea) {
    // Touched from x 167 to 190 and y 272 to 295; a drag also starts at 191 or 296.
    const struct {
        int16_t x, y;
        int touched, dragstarts;
    } cases[] = {
        {167, 284, 1, 1}, {190, 284, 1, 1}, {166, 284, 0, 0}, {191, 284, 0, 1}, {192, 284, 0, 0},
        {179, 272, 1, 1}, {179, 295, 1, 1}, {179, 271, 0, 0}, {179, 296, 0, 1}, {179, 297, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        at(c.x, c.y);
        EXPECT_EQ(KEL_SpriteTouched(1), c.touched);
        KEL_MovedSprite = {};
        Stylus.held = 1;
        EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), c.dragstarts);
    }
}

TEST_F(Input, ZoomedHiddenAndMissingSprites) {
    entry.zoom = 512;  // drawn 12 wide: touched from x - 6 to x + 5
    for (int16_t x = 170; x <= 188; x++) {
        at(x, 284);
        EXPECT_EQ(KEL_SpriteTouched(1), x >= 173 && x <= 184) << x;
    }
    entry.zoom = 1024;
    at(179, 284);
    entry.visible = 0;
    EXPECT_EQ(KEL_SpriteTouched(1), 0);
    Stylus.held = 1;
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 0);
    EXPECT_EQ(KEL_SpriteTouched(2), 0);  // no sprite in the slot
    EXPECT_EQ(KEL_SpriteTouchedPix(2), 0);
    EXPECT_EQ(KEL_MoveSpriteEx(2, 1, 0), 0);
}

TEST_F(Input, PixelTestInEveryFormat) {
    // A 4 x 2 sprite of two frames at centre (10, 10): left 8, top 9. Frame 1 is tested.
    entry.x = 10;
    entry.y = 10;
    entry.w = 4;
    entry.h = 2;
    entry.frame = 1;
    entry.visible = 0;  // the pixel test ignores visibility
    pixels8 = {9, 9, 9, 9, 9, 9, 9, 9, /* frame 1 */ 0, 5, 0, 0, 0, 0, 0, 7};
    pixels16.assign(16, 0x1234);
    for (int i = 8; i < 16; i++) pixels16[i] = kel_transpcolor;
    pixels16[9] = 0;
    pixels16[15] = 0xFFFF;
    mask = {1, 1, 1, 1, 1, 1, 1, 1, 0, 3, 0, 0, 0, 0, 0, 4};
    entry.mask = mask.data();

    const struct {
        uint8_t format;
        int16_t x, y;
        uint8_t expect;
    } cases[] = {
        {1, 9, 9, 5},  {1, 8, 9, 0},  {1, 11, 10, 7}, {1, 12, 10, 0}, {1, 7, 9, 0},
        {2, 9, 9, 1},  {2, 8, 9, 0},  {2, 11, 10, 1}, {2, 10, 10, 0},
        {3, 9, 9, 3},  {3, 11, 10, 4}, {3, 8, 10, 0},
        {4, 9, 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + ":" + std::to_string(c.x) + "," + std::to_string(c.y));
        entry.format = c.format;
        entry.pixels = c.format == 1 ? (void*)pixels8.data() : (void*)pixels16.data();
        at(c.x, c.y);
        EXPECT_EQ(KEL_SpriteTouchedPix(1), c.expect);
    }
}

TEST_F(Input, PixelTestedDragNeedsAnOpaquePixel) {
    pixels16.assign(24 * 24, kel_transpcolor);
    pixels16[12 * 24 + 12] = 0x07E0;  // one opaque pixel at the centre (179, 284)
    entry.pixels = pixels16.data();
    frame(1, 178, 284);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 1), 0);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);  // without the pixel test the rectangle suffices
    KEL_MovedSprite = {};
    frame(1, 179, 284);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 1), 1);
}

TEST_F(Input, FollowingDragMovesFromTheSecondFrame) {
    frame(1, 175, 280);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);
    EXPECT_EQ(entry.x, 179);  // the start frame leaves it where it was
    EXPECT_EQ(entry.y, 284);
    frame(1, 100, 90);  // sliding off the sprite keeps the drag
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);
    EXPECT_EQ(entry.x, 100);
    EXPECT_EQ(entry.y, 90);
    frame(0, 100, 90);  // the stylus goes up: the drag ends
    EXPECT_EQ(KEL_MovedSprite.active, 0);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 0);
}

TEST_F(Input, RelativeDragMovesByTheStylusMovement) {
    frame(1, 179, 284);
    ASSERT_EQ(KEL_MoveSpriteEx(1, 0, 0), 1);
    frame(1, 184, 281);
    ASSERT_EQ(KEL_MoveSpriteEx(1, 0, 0), 1);
    EXPECT_EQ(entry.x, 184);
    EXPECT_EQ(entry.y, 281);
}

TEST_F(Input, DragSurvivesOneFrameWithoutACallButNotTwo) {
    frame(1, 179, 284);
    ASSERT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);
    frame(1, 179, 284);  // skipped once
    frame(1, 150, 200);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);
    EXPECT_EQ(entry.x, 150);  // continued, not restarted

    frame(1, 150, 200);  // skipped twice
    frame(1, 150, 200);
    frame(1, 150, 200);
    EXPECT_EQ(KEL_MovedSprite.active, 0);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);  // a new drag starts on the sprite
    EXPECT_EQ(entry.x, 150);
}

TEST_F(Input, OnlyOneSpriteIsDraggedAndSlidingOntoOneTakesIt) {
    KEL_SpriteEntry other = entry;
    other.x = 20;
    other.y = 20;
    kel_sprites[2] = &other;
    frame(1, 20, 20);
    EXPECT_EQ(KEL_MoveSpriteEx(2, 1, 0), 1);
    frame(1, 179, 284);  // now over sprite 1, but sprite 2 is being dragged
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 0);
    EXPECT_EQ(KEL_MoveSpriteEx(2, 1, 0), 1);
    kel_sprites[2] = nullptr;
    KEL_MovedSprite = {};
    frame(1, 10, 10);  // held elsewhere, then slid onto sprite 1: no press needed
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 0);
    frame(1, 179, 284);
    EXPECT_EQ(KEL_MoveSpriteEx(1, 1, 0), 1);
}

TEST_F(Input, SpriteUnderTheReleasePointStillTouched) {
    frame(1, 179, 284);
    frame(0, 0, 0);
    EXPECT_EQ(Stylus.released, 1);
    EXPECT_EQ(KEL_SpriteTouched(1), 1);
}

}  // namespace
