// Text layers: line breaking and the four alignments, the letter limit, text slots and their
// drawing, the letter blitters and the built-in fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "KELlib.h"

namespace {

// A letter with the top-left corner of its glyph. The equality lets whole layouts be compared as
// vectors.
struct L {
    uint8_t c;
    int x, y;
    bool operator==(const L& o) const { return c == o.c && x == o.x && y == o.y; }
};

// Lets a failed comparison print readable letters; a newline is shown as ~ so it doesn't break the
// message. It must stay in the namespace of L to be found by the test library.
std::ostream& operator<<(std::ostream& os, const L& l) {
    return os << "('" << (l.c == 10 ? '~' : (char)l.c) << "' " << l.x << "," << l.y << ")";
}

// A font of height 8 with the widths of font 1 the layout examples use. Every glyph is full ink
// except 'b', which has ink only in its first column.
KEL_Font* TestFont() {
    // The zeroed memory leaves characters that aren't listed at width 0. The font is handed to
    // kel_fonts[1] and removed through kel_cleanfonts, not by the tests themselves.
    KEL_Font* f = static_cast<KEL_Font*>(calloc(1, sizeof(KEL_Font)));
    f->height = 8;
    const struct {
        char c;
        int w;
    } widths[] = {{' ', 1}, {'a', 4}, {'b', 4}, {'c', 4}, {'d', 4}, {'i', 1}, {'m', 7}};
    uint32_t total = 0;
    // The widths add up to 25 columns of 8 pixels, so 200 mask values are allocated for all glyphs
    // together.
    for (const auto& w : widths) total += (uint32_t)(w.w * 8);
    f->pixels = static_cast<uint16_t*>(malloc(total * sizeof(uint16_t)));
    uint32_t at = 0;
    for (const auto& w : widths) {
        uint8_t c = (uint8_t)w.c;
        f->letterwidth[c] = (int8_t)w.w;
        // Glyphs are packed one after another and an offset counts bytes, two per pixel: 'a'
        // follows the 8 pixels of the space and starts at 16.
        f->letterstart[c] = at * 2;  // byte offset
        for (int i = 0; i < w.w * 8; i++) f->pixels[at + i] = (c != 'b' || i % w.w == 0) ? 0xFFFF : 0;
        at += (uint32_t)(w.w * 8);
    }
    return f;
}

// Copies the letters out, because the next layout overwrites the global list.
std::vector<L> Letters() {
    std::vector<L> out;
    for (int i = 0; i < KEL_LetterPos.count; i++)
        out.push_back({KEL_LetterPos.letters[i].c, KEL_LetterPos.letters[i].x, KEL_LetterPos.letters[i].y});
    return out;
}

// The text starts at (10, 10). Font height 8 plus a gap of 1 puts the following lines at y 19 and
// 28.
std::vector<L> Layout(const char* text, int x1, int y1, int8_t align, int32_t most = 1000) {
    KEL_DoLetterPos(10, 10, (int16_t)x1, (int16_t)y1, text, 1, 32, 1, 1, align, most);
    return Letters();
}

// Letters of a text laid out from x at y, each advancing by width + 1.
std::vector<L> Row(const std::string& s, int x, int y) {
    std::vector<L> out;
    for (char c : s) {
        out.push_back({(uint8_t)c, x, y});
        // These widths repeat the table in TestFont and have to change along with it.
        x += (c == ' ' ? 1 : c == 'i' ? 1 : c == 'm' ? 7 : 4) + 1;
    }
    return out;
}

std::vector<L> Shift(std::vector<L> v, int dx) {
    for (L& l : v) l.x += dx;
    return v;
}

std::vector<L> Cat(std::vector<L> a, const std::vector<L>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Color16 kClear = 0x0000;

// Gives each test font 1, an empty layer 1, a black frame buffer and windows that cover the whole
// screen.
class KelText : public ::testing::Test {
protected:
    // The old fonts go first, since clearing them after the assignment would take the new font
    // away too. With kel_cursprite at -1 no sprite limits cut the letters.
    void SetUp() override {
        kel_cleanfonts();
        kel_fonts[1] = TestFont();
        KEL_LoadTextBg(1);
        kel_buffer = kel_truebuffer;
        for (auto& p : kel_truebuffer) p = kClear;
        for (auto& w : kel_truewindow) w = KEL_Rect{0, 0, 239, 319};
        kel_cursprite = -1;
    }
    void TearDown() override {
        KEL_ResetTextBg(1);
        kel_cleanfonts();
    }
    static Color16 At(int x, int y) { return kel_truebuffer[y * 240 + x]; }
};

const char* kFourWords = "aaa bbb ccc ddd";

}  // namespace

TEST_F(KelText, FourAlignmentsOfFourWords) {
    // A word of three letters advances 15 pixels and a space 2, so the words start at 10, 27 and
    // 44 and the space after ccc is at 59. A fourth word would start at 61, beyond x1 = 60, and
    // moves down a line.
    const std::vector<L> line1 = Row("aaa bbb ccc ", 10, 10), line2 = Row("ddd", 10, 19);
    std::vector<L> justified = Cat(Cat(Row("aaa ", 10, 10), Row("bbb ", 28, 10)), Row("ccc", 46, 10));
    justified.push_back({' ', 61, 10});
    struct Case {
        int8_t align;
        std::vector<L> expected;
    };
    // Aligned right, the lines move by 60 - 57 = 3 and 60 - 23 = 37; centred they move by half of
    // that, rounded down to 1 and 18. The last line of a justified text stays on the left.
    const Case cases[] = {
        {0, Cat(line1, line2)},
        {1, Cat(Shift(line1, 3), Shift(line2, 37))},
        {2, Cat(Shift(line1, 1), Shift(line2, 18))},
        {3, Cat(justified, line2)},
    };
    for (const Case& c : cases) EXPECT_EQ(Layout(kFourWords, 60, 100, c.align), c.expected) << "align " << (int)c.align;
    // Right aligned, the third c's last ink column is x1.
    EXPECT_EQ(Layout(kFourWords, 60, 100, 1)[10].x + 3, 60);
}

TEST_F(KelText, LongWordIsCarriedToTheNextLine) {
    std::vector<L> got = Layout("aa iiiiiiiiiiiiim", 50, 100, 1);
    std::vector<L> expected = Cat(Shift(Row("aa ", 10, 10), 32), Shift(Row("iiiiiiiiiiiiim", 10, 19), 8));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got[1].x, 47);
}

// A word longer than its line is broken where the line ends; the carrying never looks back past
// the start of the line or of the text.
TEST_F(KelText, WordTooLongForItsLineIsBroken) {
    struct Case {
        const char* text;
        int8_t align;
        std::vector<L> expected;
    };
    // Ten i's stand at 10 to 28; an eleventh would start at 30, on x1 itself, and goes to the next
    // line. Right aligned, the lines move by 30 - 28 = 2 and 30 - 18 = 12. In the last case the
    // word is first carried down whole and only then broken.
    const Case cases[] = {
        {"iiiiiiiiiiiiiii", 0, Cat(Row("iiiiiiiiii", 10, 10), Row("iiiii", 10, 19))},
        {"iiiiiiiiiiiiiii", 1, Cat(Shift(Row("iiiiiiiiii", 10, 10), 2), Shift(Row("iiiii", 10, 19), 12))},
        {"a\niiiiiiiiiiii", 0,
         Cat(Cat(Row("a", 10, 10), {{10, 15, 10}}), Cat(Row("iiiiiiiiii", 10, 19), Row("ii", 10, 28)))},
        {"aa iiiiiiiiiiiiiiiiiiii", 0,
         Cat(Cat(Row("aa ", 10, 10), Row("iiiiiiiiii", 10, 19)), Row("iiiiiiiiii", 10, 28))},
    };
    for (const Case& c : cases) EXPECT_EQ(Layout(c.text, 30, 100, c.align), c.expected) << c.text;
}

TEST_F(KelText, NewlineEmptyTextAndFullBox) {
    // A newline keeps an entry of its own, placed where the next letter would have stood, here x
    // 20.
    EXPECT_EQ(Layout("ab\ncd", 60, 100, 0), Cat(Cat(Row("ab", 10, 10), {{10, 20, 10}}), Row("cd", 10, 19)));
    EXPECT_TRUE(Layout("", 60, 100, 0).empty());
    // No room for a second line: the rest is dropped, and the last line still ends on x1.
    std::vector<L> one = Layout(kFourWords, 60, 20, 1);
    EXPECT_EQ(one, Shift(Row("aaa bbb ccc ", 10, 10), 3));
    // A box lower than the font still gets its first line.
    EXPECT_EQ(Layout("ab cd", 60, 12, 0), Row("ab cd", 10, 10));
    // The list holds 2048 entries at most.
    std::string many(3000, 'i');
    // At 2 pixels each the 3000 letters need 6000 of the 32000 columns, and the letter limit is
    // 5000, so only the size of the list can stop them.
    KEL_DoLetterPos(0, 0, 32000, 100, many.c_str(), 1, 32, 1, 0, 0, 5000);
    EXPECT_EQ(KEL_LetterPos.count, 2048);
}

TEST_F(KelText, MostKeepsTheFirstLettersWhereTheyStand) {
    // The limit of 3 is applied after alignment. The whole line ends at column 40 and moves by 60
    // - 40 = 20; aligning aaa alone would have moved it by 37.
    int16_t n = KEL_CreateTextEx(1, 4, 10, 10, 60, 100, "aaa bbb", 0xFFFF, 1, 32, 1, 1, 1, 0, 3);
    EXPECT_EQ(n, 3);
    const KEL_TextSlotType& s = KEL_TextSlot[1][4];
    EXPECT_EQ(s.letter_count, 3);
    std::vector<L> got;
    for (int i = 0; i < 3; i++) got.push_back({s.letters[i].c, s.letters[i].x, s.letters[i].y});
    EXPECT_EQ(got, Shift(Row("aaa", 10, 10), 20));  // right aligned as the whole line
}

TEST_F(KelText, SlotsBuffersAndFailures) {
    KEL_TextSlotType& s = KEL_TextSlot[1][9];
    EXPECT_EQ(KEL_CreateTextEx(1, 9, 0, 0, 200, 100, "aaaa bbbb", 0xF800, 1, 32, 1, 0, 0, 3, 100), 9);
    // A new buffer gets 16 places more than the text needs: 9 + 16 = 25 here, and 40 + 16 = 56
    // further down.
    EXPECT_EQ(s.capacity, 25);
    EXPECT_EQ(s.window, 3);
    EXPECT_EQ(s.colour, 0xF800);
    EXPECT_EQ(s.x1, 200);
    KEL_Letter* buf = s.letters;
    EXPECT_EQ(KEL_CreateTextEx(1, 9, 0, 0, 200, 100, "ab", 0xF800, 1, 32, 1, 0, 0, 0, 100), 2);
    EXPECT_EQ(s.letters, buf);  // reused
    std::string longer(40, 'a');
    // Forty letters don't fit in 25 places, so the buffer is replaced and buf must not be used
    // from here on.
    EXPECT_EQ(KEL_CreateTextEx(1, 9, 0, 0, 239, 100, longer.c_str(), 0xF800, 1, 32, 1, 0, 0, 0, 100), 40);
    EXPECT_EQ(s.capacity, 56);
    // An unloaded picture font changes nothing.
    EXPECT_EQ(KEL_CreateTextEx(1, 9, 0, 0, 239, 100, "ab", 0x001F, 7, 32, 1, 0, 0, 0, 100), 0);
    // The call returned 0 before it wrote to the slot, so the previous text and colour are still
    // there.
    EXPECT_EQ(s.letter_count, 40);
    EXPECT_EQ(s.colour, 0xF800);
    // Clearing empties the slot but keeps its buffer for the next text; only resetting the layer
    // gives the buffer up.
    KEL_ClearText(9);
    EXPECT_EQ(s.letter_count, 0);
    EXPECT_NE(s.letters, nullptr);
    KEL_ResetTextBg(1);
    EXPECT_EQ(s.letters, nullptr);
    EXPECT_EQ(kel_bg[1].kind, 2);
    EXPECT_EQ(kel_bg[1].prio, 1);
    EXPECT_EQ(kel_bg[1].alpha, 32);
}

TEST_F(KelText, DrawingSlots) {
    // The 'a' covers columns 10 to 13 and rows 10 to 17. Column 14 is the gap, and 'b' starts at
    // 15.
    KEL_CreateTextEx(1, 0, 10, 10, 100, 100, "ab", 0xFFE0, 1, 32, 1, 0, 0, 0, 100);
    KEL_ShowTextBg(1);
    EXPECT_EQ(At(10, 10), 0xFFE0);
    EXPECT_EQ(At(13, 17), 0xFFE0);
    EXPECT_EQ(At(14, 10), kClear);  // spacing column
    EXPECT_EQ(At(15, 12), 0xFFE0);  // 'b': only its first column has ink
    EXPECT_EQ(At(16, 12), kClear);
    EXPECT_EQ(At(10, 18), kClear);

    for (auto& p : kel_truebuffer) p = kClear;
    // An alpha of 0 hides a slot that still has its letters, unlike slot 2 below, which is visible
    // but empty.
    KEL_TextSlot[1][0].alpha = 0;
    KEL_CreateTextEx(1, 1, 10, 30, 100, 100, "a", 0xFFFF, 1, 16, 1, 0, 0, 2, 100);
    KEL_CreateTextEx(1, 2, 10, 50, 100, 100, "a", 0xFFFF, 1, 32, 1, 0, 0, 0, 100);
    KEL_ClearText(2);
    // The window is changed after the text was created and still takes effect, so it is looked up
    // when drawing. Its x2 of 11 is inclusive: column 11 is drawn and column 12 is cut.
    kel_truewindow[2] = KEL_Rect{0, 0, 11, 319};
    KEL_ShowTextBg(1);
    EXPECT_EQ(At(10, 10), kClear);                   // alpha 0
    EXPECT_EQ(At(10, 50), kClear);                   // no letters
    EXPECT_EQ(At(11, 30), kel_blend(0, 0xFFFF, 16));  // half opacity, inside the window
    EXPECT_EQ(At(12, 30), kClear);                   // cut at the window's edge
}

// Every slot given letters draws, whichever slots were given letters before it or were reset.
TEST_F(KelText, AnySlotWithLettersDraws) {
    // The slots come in no order and include both ends of the range, 0 and 255. The x positions
    // are 20 apart, so each step's letter has a pixel of its own to test.
    struct Step {
        bool reset;  // the layer's slots emptied first
        uint8_t slot;
        int16_t x;
    } steps[] = {{false, 200, 10}, {false, 255, 30}, {false, 7, 50}, {true, 9, 70}, {false, 0, 90},
                 {true, 0, 110}, {false, 1, 130}, {true, 255, 150}};
    std::vector<const Step*> shown;
    for (const Step& st : steps) {
        if (st.reset) {
            // The layer takes new text right after a reset, without another KEL_LoadTextBg.
            KEL_ResetTextBg(1);
            shown.clear();
        }
        KEL_CreateTextEx(1, st.slot, st.x, 10, 239, 100, "a", 0xFFE0, 1, 32, 1, 0, 0, 0, 100);
        shown.push_back(&st);
        for (auto& p : kel_truebuffer) p = kClear;
        KEL_ShowTextBg(1);
        // Every position is checked after every step, so a slot that vanishes, survives a reset or
        // appears too early is caught at the step that caused it.
        for (const Step& other : steps) {
            const bool want = std::find(shown.begin(), shown.end(), &other) != shown.end();
            EXPECT_EQ(At(other.x, 10), want ? 0xFFE0 : kClear) << "slot " << (int)other.slot << " after slot " << (int)st.slot;
        }
    }
}

TEST_F(KelText, LetterBlitters) {
    // A mask of 0xFFFF takes the text colour and 0 leaves the pixel as it was.
    const uint16_t plain[2] = {0xFFFF, 0};
    const uint16_t planes[4] = {0xF800, 0x07E0, 0xFFFF, 0};         // colours, then masks
    // The second half holds an opacity from 0 to 32 for each pixel, which is multiplied by the
    // letter's own: 16 in a letter drawn at 16 gives 16 * 16 / 32 = 8.
    const uint16_t weighted[6] = {0xF800, 0x07E0, 0x001F, 32, 16, 0};  // colours, then opacities
    // On white, a pixel that was left alone can be told from one that was painted black.
    kel_truebuffer[0] = kel_truebuffer[1] = kel_truebuffer[2] = 0xFFFF;
    KEL_CopyPlainLetter(plain, 0x001F, 2, 1, 0, 0, 32);
    EXPECT_EQ(At(0, 0), 0x001F);
    EXPECT_EQ(At(1, 0), 0xFFFF);
    KEL_CopyLetter(planes, 1, 2, 1, 0, 1, 32);
    EXPECT_EQ(At(0, 1), 0xF800);
    EXPECT_EQ(At(1, 1), kClear);
    KEL_CopyLetter(planes, 1, 2, 1, 0, 2, 16);
    EXPECT_EQ(At(0, 2), kel_blend(0, 0xF800, 16));
    for (int x = 0; x < 3; x++) kel_truebuffer[3 * 240 + x] = 0xFFFF;
    KEL_CopyLetter24bit(weighted, 1, 3, 1, 0, 3, 32);
    EXPECT_EQ(At(0, 3), 0xF800);
    EXPECT_EQ(At(1, 3), kel_blend(0xFFFF, 0x07E0, 16));
    EXPECT_EQ(At(2, 3), 0xFFFF);
    KEL_CopyLetter24bit(weighted, 1, 3, 1, 0, 4, 16);
    EXPECT_EQ(At(0, 4), kel_blend(0, 0xF800, 16));
    EXPECT_EQ(At(1, 4), kel_blend(0, 0x07E0, 8));
    // Letters partly off the frame buffer are cut at its edges.
    KEL_CopyPlainLetter(plain, 0x001F, 2, 1, 239, 319, 32);
    // Column 1 of this letter has x 0 but lies on row -1, so nothing of it may land.
    KEL_CopyPlainLetter(plain, 0x001F, 2, 1, -1, -1, 32);
    EXPECT_EQ(At(239, 319), 0x001F);
}

// The plain letter copy against a pixel-by-pixel reference for random letters: widths and heights
// up to 20, any mask bits (the built-in fonts use only 0 and 0xFFFF), any opacity, places across
// the frame buffer's edges, random windows and sprite limits.
TEST_F(KelText, PlainLetterMatchesAPixelByPixelCopy) {
    // Raw generator output is used here, without a distribution, so a case number names the same
    // case with any standard library.
    std::mt19937 rng(4242);
    static KEL_SpriteEntry entry;
    // As a destructor this also runs when an ASSERT leaves the test early; otherwise the table
    // would keep pointing at the static entry.
    struct Restore {  // the entry is not the table's to free
        KEL_SpriteEntry* saved = kel_sprites[5];
        ~Restore() {
            kel_sprites[5] = saved;
            kel_cursprite = -1;
            kel_curwindow = 0;
        }
    } restore;
    kel_sprites[5] = &entry;
    std::vector<Color16> want(240 * 320);
    for (int i = 0; i < 20000; i++) {
        const int w = 1 + (int)(rng() % 20), h = 1 + (int)(rng() % 20);
        // x runs from -30 to 249 and y from -25 to 344, so some letters miss the screen entirely.
        const int x = (int)(rng() % 280) - 30, y = (int)(rng() % 370) - 25;
        std::vector<uint16_t> mask((size_t)(w * h));
        const bool plain = rng() % 2;
        for (auto& m : mask) m = plain ? (rng() % 2 ? 0xFFFF : 0) : (uint16_t)rng();
        const Color16 colour = (Color16)rng();
        // One letter in four gets an opacity from 0 to 39, which includes invisible ones and
        // values above 32, treated as opaque.
        const uint8_t opacity = rng() % 4 ? 32 : (uint8_t)(rng() % 40);
        KEL_Rect& win = kel_truewindow[1];
        win = KEL_Rect{0, 0, 239, 319};
        if (rng() % 3 == 0)
            win = KEL_Rect{(int16_t)(rng() % 240), (int16_t)(rng() % 320), (int16_t)(rng() % 240), (int16_t)(rng() % 320)};
        kel_curwindow = 1;
        kel_cursprite = rng() % 4 ? -1 : 5;
        // The subtraction wraps in unsigned arithmetic and the cast to 16 bits brings it back, so
        // the first two limits run from -2 to 5.
        entry.lim = KEL_Rect{(int16_t)(rng() % 8 - 2), (int16_t)(rng() % 8 - 2), (int16_t)(rng() % 24), (int16_t)(rng() % 24)};
        // Fresh pixels around the letter.
        const int x0 = x < 1 ? 0 : x - 1, y0 = y < 1 ? 0 : y - 1;
        // These ends are exclusive: a letter at x 10 of width 4 gets columns 9 to 14, one spare
        // pixel on each side.
        const int x1 = x + w + 1 > 240 ? 240 : x + w + 1, y1 = y + h + 1 > 320 ? 320 : y + h + 1;
        for (int sy = y0; sy < y1; sy++)
            for (int sx = x0; sx < x1; sx++) kel_truebuffer[sy * 240 + sx] = (Color16)rng();
        for (int sy = y0; sy < y1; sy++)
            for (int sx = x0; sx < x1; sx++) want[(size_t)(sy * 240 + sx)] = kel_truebuffer[sy * 240 + sx];
        for (int row = 0; row < h && opacity > 0; row++)
            for (int col = 0; col < w; col++) {
                const int sx = x + col, sy = y + row;
                if (sx < 0 || sx >= 240 || sy < 0 || sy >= 320) continue;
                if (sx < win.x1 || sx > win.x2 || sy < win.y1 || sy > win.y2) continue;
                // Sprite limits count from the letter's own corner, while the window above is in
                // screen coordinates.
                if (kel_cursprite == 5 &&
                    (col < entry.lim.x1 || col > entry.lim.x2 || row < entry.lim.y1 || row > entry.lim.y2))
                    continue;
                const uint16_t m = mask[(size_t)(row * w + col)];
                Color16& d = want[(size_t)(sy * 240 + sx)];
                // At full opacity the mask works bit by bit, so a partial mask mixes bits of both
                // colours. Below that, any nonzero mask blends the whole pixel.
                if (opacity >= 32)
                    d = (Color16)((d & ~m) | (colour & m));
                else if (m)
                    d = kel_blend(d, colour, opacity);
            }
        KEL_CopyPlainLetter(mask.data(), colour, w, h, x, y, opacity);
        for (int sy = y0; sy < y1; sy++)
            for (int sx = x0; sx < x1; sx++)
                ASSERT_EQ(kel_truebuffer[sy * 240 + sx], want[(size_t)(sy * 240 + sx)])
                    << "case " << i << " pixel " << sx << "," << sy << " letter " << w << "x" << h << " at " << x << ","
                    << y << " opacity " << (int)opacity;
    }
}

// There is no fixture here, so the test loads its own layer and removes the fonts itself. Clearing
// them first makes sure that creating the text is what unpacks each font.
TEST(KelBuiltinFonts, UnpackedOnFirstUseWithTheirHeightsAndWidths) {
    struct Case {
        uint8_t font, height;
        int widths[6];  // space, A, W, i, m, 0
    };
    const Case cases[] = {
        {0, 6, {1, 4, 5, 1, 5, 4}},   {1, 8, {1, 5, 7, 1, 7, 5}},     {2, 9, {1, 8, 11, 3, 11, 6}},
        {3, 12, {2, 10, 13, 4, 14, 8}}, {4, 14, {3, 14, 15, 5, 15, 11}},
    };
    kel_cleanfonts();
    KEL_LoadTextBg(2);
    for (const Case& c : cases) {
        // The font number doubles as the slot number, so each font's text has its own slot.
        EXPECT_GT(KEL_CreateTextEx(2, c.font, 0, 0, 239, 100, "A", 0xFFFF, c.font, 32, 1, 0, 0, 0, 10), 0);
        const KEL_Font* f = kel_fonts[c.font];
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->height, c.height);
        const char chars[6] = {' ', 'A', 'W', 'i', 'm', '0'};
        for (int k = 0; k < 6; k++) EXPECT_EQ(f->letterwidth[(uint8_t)chars[k]], c.widths[k]) << (int)c.font;
        // Packed fonts hold one bit per pixel, so each byte unpacks to 8 mask values.
        uint32_t n = kel_deffontsize[c.font] * 8, ink = 0;
        for (uint32_t i = 0; i < n; i++) {
            ASSERT_TRUE(f->pixels[i] == 0 || f->pixels[i] == 0xFFFF);
            ink += f->pixels[i] != 0;
        }
        uint32_t bits = 0;
        for (uint32_t i = 0; i < kel_deffontsize[c.font]; i++) bits += __builtin_popcount(kel_deffonts[c.font].font[i]);
        // Equal totals show that no set bit was lost or added; they say nothing about where the
        // bits ended up.
        EXPECT_EQ(ink, bits);
        // Glyph A has ink in its own box.
        const uint16_t* a = f->pixels + (f->letterstart['A'] >> 1);
        int a_ink = 0;
        for (int i = 0; i < c.widths[1] * c.height; i++) a_ink += a[i] != 0;
        EXPECT_GT(a_ink, 0);
    }
    KEL_ResetTextBg(2);
    kel_cleanfonts();
}
