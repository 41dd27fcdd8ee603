// Refresh compositor: engine defaults, priority order, windows and refresh limits, background
// slots and their loaders, tiled maps and the fade step.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kel_draw_testutil.h"

namespace {

const Color16 kWhite = 0xFFFF, kBlack = 0x0000, kRed = 0xF800, kBlue = 0x001F, kYellow = 0xFFE0,
              kGrey = 0x2104;

// A solid opaque 16-bit sprite image.
struct SolidImage {
    std::vector<Color16> px;
    KEL_Sprite img{};
    SolidImage(int w, int h, Color16 c) : px((size_t)w * h, c) {
        img.pixels = px.data();
        img.format = 2;
        img.opaque = 1;
        img.width = w;
        img.height = h;
    }
};

class ComposeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HEIGHT = 320;
        KEL_Init();
        kel_test_screen(kGrey);
        kel_bgcolor = kBlack;
        kel_dovecto = nullptr;
    }
    void TearDown() override {
        for (int id = 0; id < KEL_NSPRITES; id++)
            if (kel_sprites[id]) kel_sprites[id]->visible = 0;
        for (int bg = 0; bg < KEL_NBG; bg++) {
            KEL_ResetVecto((uint8_t)bg);
            KEL_BgDelete((uint8_t)bg);
        }
        for (auto& w : kel_window) w = {0, 0, 0, 0};
        kel_dovecto = nullptr;
    }
    // A 16-bit bitmap slot of one colour at (x, y).
    void solid_bg(uint8_t bg, int16_t w, int16_t h, int32_t x, int32_t y, Color16 c, uint16_t prio) {
        KEL_BgLoadBitmap(bg, w, h, 1);
        Color16* p = static_cast<Color16*>(kel_bg[bg].pixels);
        for (int i = 0; i < w * h; i++) p[i] = c;
        KEL_BgScrollXY(bg, x, y);
        kel_bg[bg].prio = prio;
    }
    void sprite(uint16_t id, SolidImage& im, int32_t cx, int32_t cy, int16_t prio) {
        KEL_CreateSprite(id, &im.img, (int16_t)im.img.width, (int16_t)im.img.height, cx, cy)->prio = prio;
    }
};

TEST_F(ComposeTest, InitDefaults) {
    kel_refresh = 0;
    kel_window[0] = kel_window[1] = {1, 2, 3, 4};
    kel_fade = {5, kRed, 7, {1, 1, 1, 1}};
    KEL_Init();
    EXPECT_EQ(kel_refresh, 1);
    const KEL_Rect full = {0, 0, 239, 319};
    for (const KEL_Rect* r : {&kel_window[0], &kel_refreshlimits, &kel_fade.rect}) {
        EXPECT_EQ(r->x1, full.x1);
        EXPECT_EQ(r->y1, full.y1);
        EXPECT_EQ(r->x2, full.x2);
        EXPECT_EQ(r->y2, full.y2);
    }
    EXPECT_EQ(kel_window[1].x2, 3);  // other windows keep their values
    EXPECT_EQ(kel_backdrop, 1);
    EXPECT_EQ(kel_fade.level, 32);
    EXPECT_EQ(kel_fade.color, 0);
    EXPECT_EQ(kel_fade.prio, 0);
}

TEST_F(ComposeTest, PriorityOrder) {
    SolidImage red(20, 20, kRed), blue(20, 20, kBlue);
    struct Thing {
        bool is_sprite;
        uint16_t id;
        uint16_t level;
        Color16 colour;
    };
    struct Case {
        const char* name;
        std::vector<Thing> things;
        Color16 front;
    } cases[] = {
        {"sprites 10 and 20 at one level: 10 in front", {{true, 10, 0, kRed}, {true, 20, 0, kBlue}}, kRed},
        {"backgrounds 2 and 3 at one level: 2 in front", {{false, 3, 7, kBlue}, {false, 2, 7, kRed}}, kRed},
        {"sprite in front of a background of its level", {{false, 3, 3, kBlue}, {true, 30, 3, kRed}}, kRed},
        {"sprite at 4 behind a background at 3", {{false, 3, 3, kBlue}, {true, 30, 4, kRed}}, kBlue},
        {"lower level in front", {{false, 1, 9, kRed}, {false, 9, 1, kBlue}}, kBlue},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        for (const Thing& t : c.things) {
            if (t.is_sprite)
                sprite(t.id, t.colour == kRed ? red : blue, 100, 100, (int16_t)t.level);
            else
                solid_bg((uint8_t)t.id, 20, 20, 90, 90, t.colour, t.level);
        }
        kel_whenrefresh(0, 1023);
        EXPECT_EQ(kel_test_px(100, 100), c.front) << c.name;
        EXPECT_EQ(kel_test_px(0, 0), kBlack) << c.name;  // backdrop
    }
    // Chains are pushed at the head in ascending order: the highest id comes first.
    TearDown();
    SetUp();
    sprite(10, red, 100, 100, 0);
    sprite(20, blue, 100, 100, 0);
    solid_bg(2, 4, 4, 0, 0, kRed, 7);
    solid_bg(3, 4, 4, 0, 0, kRed, 7);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(prio_nsprite[0], 20);
    EXPECT_EQ(prio_nextsprite[20], 10);
    EXPECT_EQ(prio_nextsprite[10], -1);
    EXPECT_EQ(prio_nbg[7], 3);
    EXPECT_EQ(prio_nextbg[3], 2);
    EXPECT_EQ(prio_nextbg[2], 255);
    EXPECT_EQ(prio_nbg[6], 255);
}

// The chains the refresh links, against the plain walk over every table entry from the lowest to
// the highest id, for random sparse tables: runs of entries and lone ones anywhere in the table
// (both ends included), random levels (some outside the level table), visibility, opacity, zoom.
TEST_F(ComposeTest, SpriteChainsMatchThePlainWalk) {
    std::mt19937 rng(1218);
    static KEL_SpriteEntry entries[KEL_NSPRITES];
    struct EmptyTableAfter {  // the entries are not the table's to free
        ~EmptyTableAfter() {
            for (auto& p : kel_sprites) p = nullptr;
            kel_minsprite = KEL_NSPRITES;
            kel_maxsprite = -1;
        }
    } empty_after;
    const int16_t kLevels[] = {0, 1, 2, 3, 7, 1023, 1024, -1};
    for (int round = 0; round < 400; round++) {
        for (auto& p : kel_sprites) p = nullptr;
        const int runs = (int)(rng() % 12);
        for (int r = 0; r < runs; r++) {
            const int len = 1 + (int)(rng() % (rng() % 3 ? 3 : 40));
            int start = (int)(rng() % KEL_NSPRITES);
            if (rng() % 6 == 0) start = rng() % 2 ? 0 : KEL_NSPRITES - len;
            for (int id = start; id < start + len && id < KEL_NSPRITES; id++) {
                KEL_SpriteEntry& e = entries[id];
                e = KEL_SpriteEntry{};  // no pixels: linked, but draws nothing
                e.visible = rng() % 5 != 0;
                e.alpha = (int16_t)(rng() % 5 == 0 ? -(int)(rng() % 2) : 1 + (int)(rng() % 32));
                e.zoom = rng() % 6 == 0 ? 0 : 1024;
                e.prio = kLevels[rng() % 8];
                kel_sprites[id] = &e;
            }
        }
        // The id range as sprite creation leaves it, or wider or narrower than the entries.
        kel_minsprite = KEL_NSPRITES;
        kel_maxsprite = -1;
        for (int id = 0; id < KEL_NSPRITES; id++)
            if (kel_sprites[id]) {
                if (kel_minsprite == KEL_NSPRITES) kel_minsprite = id;
                kel_maxsprite = id;
            }
        if (rng() % 4 == 0) kel_minsprite = (int32_t)(rng() % KEL_NSPRITES) - 8;
        if (rng() % 4 == 0) kel_maxsprite = (int32_t)(rng() % KEL_NSPRITES) + 8;

        std::vector<std::vector<int>> want(KEL_NPRIO);
        for (int id = kel_minsprite < 0 ? 0 : kel_minsprite; id <= kel_maxsprite && id < KEL_NSPRITES; id++) {
            const KEL_SpriteEntry* e = kel_sprites[id];
            if (e && e->visible && e->alpha > 0 && e->zoom != 0 && e->prio >= 0 && e->prio < KEL_NPRIO)
                want[(size_t)e->prio].insert(want[(size_t)e->prio].begin(), id);  // pushed at the head
        }
        kel_whenrefresh(0, 1023);
        for (int level = 0; level < KEL_NPRIO; level++) {
            std::vector<int> got;
            for (int16_t id = prio_nsprite[level]; id != -1 && got.size() <= KEL_NSPRITES; id = prio_nextsprite[id])
                got.push_back(id);
            ASSERT_EQ(got, want[(size_t)level]) << "round " << round << " level " << level;
        }
    }
}

// A refresh over a backdrop filled in full (the buffer filled by hand, the backdrop off) against
// the refresh itself (which leaves out rows a sprite covers), over garbage, for random scenes:
// sprites edge to edge and narrower, 8-bit and 16-bit, mirrored (keyed), blended, scaled or
// turned, cut by their limits and by windows, at levels inside and outside the refreshed range,
// with random refresh limits and fades.
TEST_F(ComposeTest, RowsCoveredBySpritesNeedNoBackdrop) {
    std::mt19937 rng(2026);
    struct Image {
        std::vector<Color16> px16, pal;
        std::vector<uint8_t> px8;
        KEL_Sprite img{};
        ~Image() {
            free(img.pixels16);
            free(img.spans);
            free(img.rowspans);
        }
    };
    auto pick = [&](int lo, int hi) { return lo + (int)(rng() % (uint32_t)(hi - lo + 1)); };
    std::vector<Color16> garbage(240 * 320), want(240 * 320);
    for (int round = 0; round < 2000; round++) {
        TearDown();
        SetUp();
        kel_bgcolor = (Color16)rng();
        const int kind = pick(0, 5);
        if (kind == 1) KEL_SetRefreshLimits(0, (int16_t)pick(-5, 200), 239, (int16_t)pick(100, 330));
        if (kind == 2) KEL_SetRefreshLimits((int16_t)pick(-5, 100), (int16_t)pick(-5, 200), (int16_t)pick(100, 245), 319);
        KEL_SetWindowLimits(1, 0, (int16_t)pick(0, 300), 239, (int16_t)pick(0, 319));
        KEL_SetWindowLimits(2, (int16_t)pick(0, 20), (int16_t)pick(0, 300), (int16_t)pick(200, 239), 319);
        std::vector<std::unique_ptr<Image>> images;
        const int count = pick(1, 5);
        for (int k = 0; k < count; k++) {
            images.emplace_back(new Image);
            Image& im = *images.back();
            const int w = rng() % 3 ? pick(236, 262) : pick(1, 80), h = pick(1, 60);
            im.img.width = w;
            im.img.height = h;
            im.img.opaque = 1;
            if (rng() % 2) {
                im.img.format = 2;
                im.px16.resize((size_t)(w * h));
                for (auto& c : im.px16) c = rng() % 8 ? (Color16)rng() : kel_transpcolor;
                im.img.pixels = im.px16.data();
            } else {
                im.img.format = 1;
                im.px8.resize((size_t)(w * h));
                for (auto& c : im.px8) c = (uint8_t)(rng() % 8 ? rng() : 0);
                im.pal.resize(256);
                for (auto& c : im.pal) c = (Color16)rng();
                im.img.pixels = im.px8.data();
                im.img.palette = im.pal.data();
            }
            const uint16_t id = (uint16_t)pick(0, 60);
            KEL_SpriteEntry* e = KEL_CreateSprite(id, &im.img, (int16_t)w, (int16_t)h, pick(100, 140), pick(-30, 350));
            e->prio = (int16_t)(rng() % 6 ? pick(0, 5) : 1023);
            e->window = (uint8_t)(rng() % 2 ? 0 : pick(1, 2));
            if (rng() % 6 == 0) e->alpha = (int16_t)pick(0, 40);
            if (rng() % 8 == 0) e->zoom = 512;
            if (rng() % 8 == 0) e->angle = rng() % 2 ? 512 : 100;
            if (rng() % 8 == 0) (rng() % 2 ? e->flipx : e->flipy) = 1;
            if (rng() % 4 == 0)
                e->lim = KEL_Rect{(int16_t)pick(-3, 4), (int16_t)pick(-3, 4), (int16_t)pick(w - 5, w + 2),
                                  (int16_t)pick(h - 5, h + 2)};
        }
        if (rng() % 4 == 0) {
            kel_fade.level = (uint8_t)pick(0, 31);
            kel_fade.color = (Color16)rng();
            KEL_SetFadeLimits(0, (int16_t)pick(0, 300), 239, (int16_t)pick(0, 319), (uint16_t)pick(0, 5));
        }
        const uint16_t lowest = (uint16_t)(rng() % 4 ? 0 : pick(0, 3));
        const uint16_t highest = (uint16_t)(rng() % 4 ? 1023 : pick(0, 5));
        for (auto& c : garbage) c = (Color16)rng();

        // The backdrop by hand over the refresh limits inside the buffer, then the refresh without it.
        memcpy(kel_truebuffer, garbage.data(), sizeof kel_truebuffer);
        const KEL_Rect& lim = kel_refreshlimits;
        for (int y = lim.y1 < 0 ? 0 : lim.y1; y <= lim.y2 && y < 320; y++)
            for (int x = lim.x1 < 0 ? 0 : lim.x1; x <= lim.x2 && x < 240; x++) kel_truebuffer[y * 240 + x] = kel_bgcolor;
        kel_backdrop = 0;
        kel_whenrefresh(lowest, highest);
        memcpy(want.data(), kel_truebuffer, sizeof kel_truebuffer);

        memcpy(kel_truebuffer, garbage.data(), sizeof kel_truebuffer);
        kel_backdrop = 1;
        kel_whenrefresh(lowest, highest);
        if (memcmp(kel_truebuffer, want.data(), sizeof kel_truebuffer) == 0) continue;
        int i = 0;
        while (kel_truebuffer[i] == want[(size_t)i]) i++;
        FAIL() << "round " << round << " pixel " << i % 240 << "," << i / 240;
    }
    TearDown();
    SetUp();  // frees the entries while their images still exist
}

TEST_F(ComposeTest, LevelRangeLimitsWhatIsDrawn) {
    solid_bg(4, 240, 320, 0, 0, kRed, 4);
    solid_bg(5, 10, 10, 0, 0, kBlue, 5);
    kel_whenrefresh(5, 4);  // backdrop and chains only
    EXPECT_TRUE(kel_test_changed(kBlack).empty());
    EXPECT_EQ(prio_nbg[4], 4);
    EXPECT_EQ(prio_nbg[5], 5);

    kel_whenrefresh(5, 1023);  // level 4 is outside the range
    EXPECT_EQ(kel_test_px(0, 0), kBlue);
    EXPECT_EQ(kel_test_px(20, 20), kBlack);
}

TEST_F(ComposeTest, RefreshLimitsAndWindows) {
    solid_bg(6, 240, 320, 0, 0, kRed, 6);
    KEL_SetRefreshLimits(0, 0, 239, 271);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(239, 271), kRed);
    for (int y = 272; y < 320; y++)
        for (int x = 0; x < 240; x++) ASSERT_EQ(kel_test_px(x, y), kGrey) << x << "," << y;

    // A window below the refresh limits: the background and its vector objects draw nothing.
    kel_test_screen(kGrey);
    KEL_SetWindowLimits(1, 0, 300, 239, 319);
    kel_bg[6].window = 1;
    KEL_LoadVectoBg(6);
    KEL_VectoAddLine(6, 0, 290, 239, 319, kWhite, 32);
    KEL_VectoAddRectangle(6, 0, 0, 239, 319, 1, kWhite, kWhite, 32);
    KEL_VectoAddCircle(6, 120, 310, 5, kWhite, kWhite, 32);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_truewindow[1].y1, 300);
    EXPECT_EQ(kel_truewindow[1].y2, 271);
    PixelMap m = kel_test_changed(kGrey);
    EXPECT_EQ(m.size(), 240u * 272u);  // only the backdrop
    for (auto& p : m) ASSERT_EQ(p.second, kBlack);

    // A partial refresh area clips the backdrop, the copies and the vector objects alike.
    kel_test_screen(kGrey);
    kel_bg[6].window = 0;
    KEL_SetRefreshLimits(10, 20, 29, 39);
    kel_whenrefresh(0, 1023);
    m = kel_test_changed(kGrey);
    EXPECT_EQ(m.size(), 400u);
    EXPECT_EQ(m.begin()->first, std::make_pair(10, 20));
    EXPECT_EQ(m.rbegin()->first, std::make_pair(29, 39));
    EXPECT_EQ(kel_test_px(20, 30), kWhite);  // the rectangle over the bitmap
}

TEST_F(ComposeTest, BackgroundOpacityAndVectorHook) {
    solid_bg(3, 10, 10, 0, 0, kWhite, 3);
    KEL_LoadVectoBg(3);  // in use: keeps its bitmap, gains the hook
    KEL_VectoAddRectangle(3, 2, 2, 3, 3, 0, kel_transpcolor, kRed, 32);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(0, 0), kWhite);
    EXPECT_EQ(kel_test_px(2, 2), kRed);  // vector objects over the slot's content

    kel_bg[3].alpha = 16;
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(0, 0), 0x7BEF);
    EXPECT_EQ(kel_test_px(2, 2), kel_blend(0x7BEF, kRed, 16));

    kel_bg[3].alpha = 0;
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(0, 0), kBlack);
    EXPECT_EQ(kel_test_px(2, 2), kBlack);
}

TEST_F(ComposeTest, VectorObjectsOfATextLayerClipToTheLayersWindow) {
    KEL_LoadTextBg(1);
    KEL_TextSlotType& last = KEL_TextSlot[1][255];  // the last of the layer's 256 text slots
    last.window = 2;  // the text layer switches to its slots' windows while it draws
    KEL_SetWindowLimits(2, 0, 0, 0, 0);
    KEL_LoadVectoBg(1);
    KEL_VectoAddRectangle(1, 10, 10, 19, 19, 0, kel_transpcolor, kRed, 32);
    kel_whenrefresh(0, 1023);
    last.window = 0;
    EXPECT_EQ(kel_test_px(15, 15), kRed);
}

TEST_F(ComposeTest, BitmapLoaderRecords) {
    kel_bgcolor = kBlue;
    KEL_BgLoadBitmap(15, 240, 320, 0);
    const KEL_Bg& b = kel_bg[15];
    EXPECT_EQ(b.used, 1);
    EXPECT_EQ(b.kind, 3);
    EXPECT_EQ(b.format, 2);
    EXPECT_EQ(b.width, 240);
    EXPECT_EQ(b.height, 320);
    EXPECT_EQ(b.x | b.y, 0);
    EXPECT_EQ(b.prio, 15);
    EXPECT_EQ(b.alpha, 32);
    EXPECT_EQ(b.opaque, 0);
    EXPECT_EQ(b.window, 0);
    EXPECT_EQ(b.map, nullptr);
    EXPECT_EQ(b.palette, nullptr);
    const Color16* p = static_cast<const Color16*>(b.pixels);
    for (int i = 0; i < 240 * 320; i++) ASSERT_EQ(p[i], kBlue);

    // Transparent pixels of a non-opaque bitmap are skipped; SetPixelAlpha blends into the bitmap.
    static_cast<Color16*>(b.pixels)[0] = kel_transpcolor;
    KEL_BgSetPixelAlpha(15, 1, 0, kRed, 16);
    KEL_BgSetPixelAlpha(15, 240, 0, kRed, 32);  // outside the bitmap: ignored
    kel_bgcolor = kYellow;
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(0, 0), kYellow);
    EXPECT_EQ(kel_test_px(1, 0), kel_blend(kBlue, kRed, 16));
    EXPECT_EQ(kel_test_px(0, 1), kBlue);

    std::vector<Color16> src(240 * 320, kGrey);
    KEL_BgCopyBitmap(15, src.data());
    EXPECT_EQ(p[0], kGrey);
    EXPECT_EQ(p[240 * 320 - 1], kGrey);

    KEL_BgLoad8bitBitmap(15, 4, 3, 0);  // replaces (and releases) the 16-bit pixels
    EXPECT_EQ(b.format, 1);
    EXPECT_EQ(b.kind, 3);
    EXPECT_EQ(b.width, 4);
    ASSERT_NE(b.palette, nullptr);
    const uint8_t* q = static_cast<const uint8_t*>(b.pixels);
    for (int i = 0; i < 12; i++) EXPECT_EQ(q[i], 0);

    Color16* mine = static_cast<Color16*>(malloc(8 * sizeof(Color16)));
    KEL_BgLoadBitmapEx(15, mine, 4, 2, 1, 0);
    EXPECT_EQ(b.pixels, mine);  // the slot owns it from now on
    EXPECT_EQ(b.format, 2);
    EXPECT_EQ(b.palette, nullptr);
    EXPECT_EQ(b.opaque, 1);

    kel_vectObject* o = KEL_VectoAddLine(15, 0, 0, 1, 1, kRed, 32);
    KEL_BgDelete(15);
    EXPECT_EQ(b.used, 0);
    EXPECT_EQ(b.pixels, nullptr);
    EXPECT_EQ(b.vecto, o);  // the objects stay attached to the slot index
}

TEST_F(ComposeTest, GeneralLoaderAndEightBitBitmap) {
    uint8_t px[6] = {1, 0, 2, 2, 0, 1};
    Color16 pal[256] = {kWhite, kRed, kBlue};
    const uint32_t info[6] = {0, 1, 3, 2, 0, 0};
    KEL_BgLoadEx(9, info, px, nullptr, pal);
    const KEL_Bg& b = kel_bg[9];
    EXPECT_EQ(b.kind, 0);
    EXPECT_EQ(b.format, 1);
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.prio, 9);
    EXPECT_EQ(b.alpha, 32);
    KEL_BgScrollXY(9, 5, 6);
    kel_whenrefresh(0, 1023);
    Color16 want[2][3] = {{kRed, kBlack, kBlue}, {kBlue, kBlack, kRed}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) EXPECT_EQ(kel_test_px(5 + c, 6 + r), want[r][c]);

    kel_bg[9].opaque = 1;  // the fast copy draws index 0 through the palette
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(6, 6), kWhite);
    KEL_BgDelete(9);
    EXPECT_EQ(px[0], 1);  // the caller's data is not the slot's
}

TEST_F(ComposeTest, TiledBackground) {
    // Tiles of 2 x 2: tile 1 opaque, tile 2 with one transparent pixel.
    const uint8_t tiles[3 * 5] = {0, 0, 0, 0, 0, 1, 1, 2, 3, 4, 0, 5, 0, 6, 7};
    Color16 pal0[256] = {}, pal1[256] = {};
    for (int i = 1; i < 8; i++) pal0[i] = (Color16)(i * 10), pal1[i] = (Color16)(i * 10 + 1);
    // 3 x 2 map: row 0 = tile 1, tile 2, empty; row 1 = tile 1 mirrored left-right, tile 1 with palette 1,
    // tile 2 mirrored top-bottom.
    uint32_t map[6] = {1, 2, 0, 1 | (1u << 25), 1 | (1u << 27), 2 | (1u << 26)};
    const uint32_t info[6] = {1, 1, 6, 4, 2, 2};
    KEL_BgLoadEx(8, info, const_cast<uint8_t*>(tiles), map, pal0);
    kel_bg[8].tilepal[1] = pal1;
    EXPECT_EQ(kel_bg[8].cols, 3);
    EXPECT_EQ(kel_bg[8].rows, 2);
    KEL_BgScrollXY(8, 10, 20);
    kel_whenrefresh(0, 1023);
    const Color16 B = kBlack;
    Color16 want[4][6] = {
        {10, 20, 50, B, B, B},
        {30, 40, 60, 70, B, B},
        {20, 10, 11, 21, 60, 70},
        {40, 30, 31, 41, 50, B},
    };
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 6; c++) EXPECT_EQ(kel_test_px(10 + c, 20 + r), want[r][c]) << r << "," << c;
    EXPECT_EQ(kel_test_changed(kBlack).size(), 18u);

    // Partly off screen: cells that meet the window are drawn and clipped.
    kel_test_screen(kGrey);
    KEL_BgScrollXY(8, -3, -1);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(0, 0), 70);  // map cell (1, 0) starts at (-1, -1): its tile's pixel (1, 1)
    EXPECT_EQ(kel_test_px(0, 2), 41);  // cell (1, 1), palette 1
    EXPECT_EQ(kel_test_px(1, 2), 50);  // cell (2, 1), mirrored top-bottom
}

TEST_F(ComposeTest, FadeAppliesAfterItsLevel) {
    SolidImage white(4, 4, kWhite);
    solid_bg(5, 240, 320, 0, 0, kWhite, 5);
    sprite(40, white, 50, 50, 0);  // drawn after the fade
    kel_fade.level = 16;
    kel_fade.color = kBlack;
    KEL_SetFadeLimits(0, 0, 99, 99, 3);
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(10, 10), 0x7BEF);
    EXPECT_EQ(kel_test_px(100, 10), kWhite);  // outside the fade rectangle
    EXPECT_EQ(kel_test_px(50, 50), kWhite);   // the sprite of level 0

    kel_fade.level = 0;  // solid fade colour
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(10, 10), kBlack);
    kel_fade.level = 32;  // no fade
    kel_whenrefresh(0, 1023);
    EXPECT_EQ(kel_test_px(10, 10), kWhite);
}

}  // namespace
