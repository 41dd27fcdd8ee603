// The embedded art and the packed built-in fonts.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../tools/fontfile.h"
#include "kel_assets.h"
#include "kel_gif.h"
#include "kel_sprites.h"
#include "kel_text.h"

namespace {

struct ImageCase {
    const char* name;
    const unsigned char* data;
    int w, h;
    bool transparent;  // has magenta pixels (drawn with the run table) or is fully opaque
};

// The row count is compared with kel_nassets, so adding or removing an embedded image needs the
// same change here.
const ImageCase kImages[] = {
    {"menu_bar", menu_bar, 240, 48, false},          {"menu_tabicons", menu_tabicons, 24, 144, true},
    {"menu_move", menu_move, 24, 144, true},         {"menu_plot", menu_plot, 24, 192, true},
    {"menu_save", menu_save, 24, 144, true},         {"menu_play", menu_play, 24, 96, true},
    {"menu_secondary", menu_secondary, 24, 96, true}, {"menu_gravity", menu_gravity, 22, 44, true},
    {"menu_scrollbar", menu_scrollbar, 8, 48, true}, {"numbers", numbers, 7, 99, true},
    {"quit", quit, 24, 24, true},                    {"pin", pin, 8, 8, true},
    {"save_back", save_back, 240, 320, false},       {"save_buttons", save_buttons, 24, 48, true},
    {"newfile", newfile, 40, 45, false},
};

struct MemReader {
    const unsigned char* p;
    size_t left;
};

// Read callback for giflib, which hands back the MemReader as UserData. The count is cut to what
// is left, so a truncated asset gives a short read instead of running past the array.
int ReadMem(GifFileType* f, GifByteType* buf, int n) {
    MemReader* r = static_cast<MemReader*>(f->UserData);
    size_t k = std::min((size_t)n, r->left);
    std::memcpy(buf, r->p, k);
    r->p += k;
    r->left -= k;
    return (int)k;
}

// The image as giflib reads it on its own: palette converted to Color16 and one index per pixel.
struct Slurped {
    int w = 0, h = 0, nimages = 0, mapsize = 0;
    bool whole = false;  // the one image covers the logical screen
    std::vector<Color16> pal;
    std::vector<unsigned char> idx;
};

// Decodes an asset with giflib alone, as the reference the engine's decoder is compared with. When
// opening or decoding fails, the sizes stay 0 and the vectors empty, so callers assert on those
// before indexing.
Slurped Slurp(const unsigned char* data, uint32_t size) {
    Slurped s;
    MemReader r{data, size};
    int err = 0;
    GifFileType* g = DGifOpen(&r, ReadMem, &err);
    if (!g) return s;
    if (DGifSlurp(g) == GIF_OK && g->SColorMap) {
        s.w = g->SWidth;
        s.h = g->SHeight;
        s.nimages = g->ImageCount;
        s.mapsize = g->SColorMap->ColorCount;
        for (int i = 0; i < s.mapsize; i++) {
            GifColorType c = g->SColorMap->Colors[i];
            // Packs 8-bit channels into 5-6-5 by dropping low bits: (255, 0, 255) gives 31 << 11 |
            // 0 | 31 = 0xF81F. Near colours such as (250, 2, 249) land on the same value.
            s.pal.push_back((Color16)((c.Red >> 3) << 11 | (c.Green >> 2) << 5 | (c.Blue >> 3)));
        }
        const SavedImage& im = g->SavedImages[0];
        // A local colour map also rules the image out: pal holds the global map, and the indices
        // would point into the wrong palette.
        s.whole = im.ImageDesc.Left == 0 && im.ImageDesc.Top == 0 && im.ImageDesc.Width == s.w &&
                  im.ImageDesc.Height == s.h && !im.ImageDesc.ColorMap;
        // Copied here because DGifCloseFile frees the raster along with the rest of g.
        if (s.whole) s.idx.assign(im.RasterBits, im.RasterBits + (size_t)s.w * s.h);
    }
    DGifCloseFile(g, &err);
    return s;
}

// Scans the whole registry rather than stopping at the first hit, so a name registered twice fails
// the running test. Null when the name is missing.
const KEL_Asset* FindAsset(const char* name) {
    const KEL_Asset* found = nullptr;
    for (int i = 0; i < kel_nassets; i++)
        if (std::strcmp(kel_assets[i].name, name) == 0) {
            EXPECT_EQ(found, nullptr) << name << " registered twice";
            found = &kel_assets[i];
        }
    return found;
}

}  // namespace

TEST(Assets, EveryImageIsRegisteredWithItsSizeAndHeader) {
    // Equal counts, together with each name being found once below, mean the registry holds these
    // images and no others.
    EXPECT_EQ(kel_nassets, (int)(sizeof kImages / sizeof kImages[0]));
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.name);
        const KEL_Asset* a = FindAsset(c.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->data, c.data);
        EXPECT_EQ(KEL_AssetSize(c.data), a->size);
        // 13 bytes are the signature (6) and the logical screen descriptor (7); the assertion
        // stops the test before the header reads below could leave a shorter array.
        ASSERT_GT(a->size, 13u);
        EXPECT_EQ(std::memcmp(c.data, "GIF89a", 6), 0);
        EXPECT_EQ(c.data[6] | c.data[7] << 8, c.w);  // logical screen
        EXPECT_EQ(c.data[8] | c.data[9] << 8, c.h);
        EXPECT_EQ(c.data[10] & 0x87, 0x87);  // a global colour table of 2^(7+1) = 256 entries
        EXPECT_EQ(c.data[a->size - 1], 0x3B);  // complete: ends with the trailer
    }
    EXPECT_EQ(KEL_AssetSize(kImages), 0u);  // not one of ours
}

TEST(Assets, GiflibReadsOneFullImageAndOnlyMagentaIsTransparent) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.name);
        Slurped s = Slurp(c.data, KEL_AssetSize(c.data));
        ASSERT_EQ(s.w, c.w);
        ASSERT_EQ(s.h, c.h);
        EXPECT_EQ(s.nimages, 1);
        EXPECT_EQ(s.mapsize, 256);
        ASSERT_TRUE(s.whole);
        // Transparency comes from magenta alone: index 0 when present, and no other colour may
        // turn into 0xF81F after the conversion.
        bool any = false;
        for (unsigned char i : s.idx) {
            ASSERT_LT(i, s.pal.size());
            if (s.pal[i] == 0xF81F) {
                EXPECT_EQ(i, 0);
                any = true;
            }
        }
        EXPECT_EQ(any, c.transparent);
    }
}

TEST(Assets, EngineDecodesEveryImageAsGiflibDoes) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.name);
        Slurped s = Slurp(c.data, KEL_AssetSize(c.data));
        // Guards the s.idx[i] reads below; Slurp leaves idx empty when the image does not cover
        // the screen.
        ASSERT_EQ((int)s.idx.size(), c.w * c.h);
        // 16-bit decode with the image's own pitch.
        std::vector<Color16> px((size_t)c.w * c.h, 0x1234);
        std::vector<unsigned short> pal(256);
        DecodeGif(c.data, reinterpret_cast<unsigned char*>(px.data()), pal.data(), 1, (short)c.w);
        int bad = 0;
        // Mismatches are summed and checked once, since a check per pixel could print up to 240 x
        // 320 = 76800 failures for one image.
        for (size_t i = 0; i < px.size(); i++) bad += px[i] != s.pal[s.idx[i]];
        EXPECT_EQ(bad, 0);
        // Sprite image: indices with the transparent colour moved to 0.
        KEL_Sprite* sp = KEL_GifToSprite(c.data);
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->width, c.w);
        EXPECT_EQ(sp->height, c.h);
        EXPECT_EQ(sp->format, 1);
        EXPECT_EQ(sp->opaque, c.transparent ? 0 : 1);
        const unsigned char* ix = static_cast<const unsigned char*>(sp->pixels);
        bad = 0;
        // Colours are compared, not indices, because the sprite may number its palette differently
        // once the transparent colour has moved to 0.
        for (size_t i = 0; i < px.size(); i++) bad += sp->palette[ix[i]] != s.pal[s.idx[i]];
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(sp->runs != nullptr, c.transparent);
    }
    kel_cleanspritealloc();
}

TEST(Assets, TransparentExactlyWhereTheLayoutNeedsIt) {
    // Pixels the layout relies on: transparent around the pin's plus and the digits' outline, the
    // tab icons "not on show" on the bar (transparent corners), "on show" on a tile of their own.
    struct Probe {
        const unsigned char* img;
        int w, x, y;
        bool transparent;
    };
    // The digit probe lies in the ninth 9-row cell of the strip: y = 9 * 8 + 4 = 76. The tab icons
    // are 24 rows apart, so y = 2, 26, 50 and 74 probe the same spot in four successive tiles.
    const Probe probes[] = {
        {pin, 8, 0, 0, true},           {pin, 8, 4, 4, false},          {numbers, 7, 0, 0, true},
        {numbers, 7, 3, 9 * 8 + 4, false}, {menu_tabicons, 24, 2, 2, false}, {menu_tabicons, 24, 2, 24 + 2, true},
        {menu_tabicons, 24, 2, 48 + 2, false}, {menu_tabicons, 24, 2, 72 + 2, true}, {menu_bar, 240, 0, 0, false},
        {menu_bar, 240, 239, 47, false},
    };
    for (const Probe& p : probes) {
        Slurped s = Slurp(p.img, KEL_AssetSize(p.img));
        ASSERT_FALSE(s.idx.empty());
        EXPECT_EQ(s.pal[s.idx[(size_t)p.y * p.w + p.x]] == 0xF81F, p.transparent) << p.x << "," << p.y;
    }
}

namespace {

struct FontCase {
    int font, height;
    int widths[6];  // space, A, W, i, m, 0
};
// The six widths must stay in the order of listed[] in the first font test, which pairs them by
// position.
const FontCase kFonts[] = {
    {0, 6, {1, 4, 5, 1, 5, 4}},     {1, 8, {1, 5, 7, 1, 7, 5}},       {2, 9, {1, 8, 11, 3, 11, 6}},
    {3, 12, {2, 10, 13, 4, 14, 8}}, {4, 14, {3, 14, 15, 5, 15, 11}},
};

// Order matters for code 246: font 4 accepts it in the second test, before the last line excludes
// it for the other fonts. Code 199 lies below the 224 to 253 range, so it too belongs to font 4
// alone.
bool Covered(int font, int c) {
    if (c >= 32 && c <= 126) return true;
    if (font == 4 && (c == 199 || c == 246)) return true;
    return c >= 224 && c <= 253 && c != 240 && c != 246 && c != 247 && c != 248;
}

// Pixels are packed lowest bit first: pixel 10 is bit 2 of byte 1.
bool Bit(const uint8_t* packed, size_t i) { return packed[i / 8] >> (i % 8) & 1; }

}  // namespace

TEST(Fonts, HeightsListedWidthsAndCoverage) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.font);
        const KEL_DefFont& d = kel_deffonts[f.font];
        EXPECT_EQ(d.height, (uint32_t)f.height);
        const char listed[6] = {' ', 'A', 'W', 'i', 'm', '0'};
        for (int k = 0; k < 6; k++) EXPECT_EQ(d.letterwidth[(uint8_t)listed[k]], f.widths[k]) << listed[k];
        for (int c = 0; c < 256; c++) {
            if (Covered(f.font, c)) {
                EXPECT_GT(d.letterwidth[c], 0) << c;
            } else {
                EXPECT_EQ(d.letterwidth[c], 0) << c;
            }
        }
    }
    for (char c : std::string("abcd")) EXPECT_EQ(kel_deffonts[1].letterwidth[(uint8_t)c], 4) << c;
}

TEST(Fonts, GlyphsArePackedBackToBackInCodeOrder) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.font);
        const KEL_DefFont& d = kel_deffonts[f.font];
        uint32_t next = 0;  // byte offset in the unpacked 16-bit array
        for (int c = 0; c < 256; c++) {
            if (d.letterwidth[c] == 0) continue;
            EXPECT_EQ(d.letterstart[c], next) << c;
            // Two bytes per pixel: font 0's space, 1 wide and 6 high, takes 12, so code 33 must
            // start at 12.
            next += 2u * d.letterwidth[c] * f.height;
        }
        uint32_t bits = next / 2;
        // next / 2 is the pixel count, at one bit each; the size rounds up to whole bytes, so 13
        // bits would need 2.
        EXPECT_EQ(kel_deffontsize[f.font], (bits + 7) / 8);
        // Every glyph but the space has ink inside its own box.
        for (int c = 33; c < 256; c++) {
            if (d.letterwidth[c] == 0) continue;
            // Halving the byte offset turns it into a pixel number, which is also the bit number
            // in the packed data.
            size_t first = d.letterstart[c] / 2, n = (size_t)d.letterwidth[c] * f.height, ink = 0;
            for (size_t i = 0; i < n; i++) ink += Bit(d.font, first + i);
            EXPECT_GT(ink, 0u) << c;
        }
    }
}

TEST(Fonts, PackedBitsMatchTheGlyphFiles) {
    for (const FontCase& f : kFonts) {
        SCOPED_TRACE(f.font);
        static FontFile file;
        // file is static and keeps its contents between turns, so it is reset lest glyphs of the
        // previous font remain.
        file = FontFile();
        ASSERT_TRUE(ReadFontFile(std::string(TEST_SOURCE_DIR) + "/assets/fonts/font" + std::to_string(f.font) +
                                     ".txt",
                                 file));
        const KEL_DefFont& d = kel_deffonts[f.font];
        ASSERT_EQ(file.height, f.height);
        for (int c = 0; c < 256; c++) {
            const FontGlyph& g = file.glyphs[c];
            ASSERT_EQ(g.present ? g.width : 0, d.letterwidth[c]) << c;
            size_t first = d.letterstart[c] / 2;
            int wrong = 0;
            for (int y = 0; y < (int)g.rows.size(); y++)  // row by row, least significant bit first
                for (int x = 0; x < g.width; x++) wrong += Bit(d.font, first + (size_t)y * g.width + x) != (g.rows[y][x] == '#');
            EXPECT_EQ(wrong, 0) << c;
        }
    }
    // One glyph spelled out: font 1's 'A' begins ".###." then "#...#".
    const KEL_DefFont& d = kel_deffonts[1];
    size_t a = d.letterstart['A'] / 2;
    // Two rows of five joined, as the glyph is 5 wide: i from 0 to 4 is the top row, 5 to 9 the
    // second.
    const char* rows = ".###.#...#";
    for (int i = 0; i < 10; i++) EXPECT_EQ(Bit(d.font, a + i), rows[i] == '#') << i;
}
