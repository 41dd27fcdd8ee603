// Text layer: slots of laid-out letters, the layout with word carrying and alignment, letter
// blitters and the built-in fonts.
#include "kel_text.h"

#include <cstdlib>
#include <cstring>

#include "KELlib.h"

KEL_TextSlotType* KEL_TextSlot[KEL_NBG];
KEL_LetterPosType KEL_LetterPos;
KEL_TextInfoType kel_textinfo = {0, 1, 0, 32, 0, 0};
KEL_Font* kel_fonts[16];
uint8_t kel_fontpng[16];

enum { KEL_NTEXTSLOTS = 256 };

namespace {

// One past the highest slot of each text layer that has been given letters: only
// KEL_CreateTextEx gives a slot letters, so the slots from here on have none to draw.
uint16_t slots_end[KEL_NBG];

}  // namespace

// ---- text layers and slots ----

void KEL_LoadTextBg(uint8_t bg) {
    if (!KEL_TextSlot[bg])
        KEL_TextSlot[bg] = static_cast<KEL_TextSlotType*>(calloc(KEL_NTEXTSLOTS, sizeof(KEL_TextSlotType)));
    KEL_BgDelete(bg);
    KEL_Bg& b = kel_bg[bg];
    b.used = 1;
    b.kind = 2;
    b.x = 0;
    b.y = 0;
    b.opaque = 0;
    b.prio = bg;
    b.alpha = 32;
    kel_textinfo.bg = bg;
    kel_textinfo.window = 0;
    KEL_LetterPos.count = 0;
}

void KEL_ResetTextBg(uint8_t bg) {
    KEL_TextSlotType* slots = KEL_TextSlot[bg];
    if (!slots) return;
    for (int i = 0; i < KEL_NTEXTSLOTS; i++) {
        free(slots[i].letters);
        slots[i].letters = nullptr;
        slots[i].letter_count = 0;
        slots[i].capacity = 0;
    }
    slots_end[bg] = 0;
}

void KEL_ClearText(uint8_t slot) {
    KEL_TextSlotType* slots = KEL_TextSlot[kel_textinfo.bg];
    if (slots) slots[slot].letter_count = 0;
}

int16_t KEL_CreateTextEx(uint8_t bg, uint8_t slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text,
                         Color16 colour, uint8_t font, uint8_t alpha, int8_t spacing, int8_t line_gap, int8_t align,
                         uint8_t window, int32_t most) {
    if (font >= 16) return 0;
    if (!kel_fonts[font]) {
        if (font > 4) return 0;
        kel_textdecompress(font);
    }
    KEL_TextSlotType* slots = KEL_TextSlot[bg];
    if (!slots) return 0;
    KEL_TextSlotType& s = slots[slot];
    s.font = font;
    s.spacing = spacing;
    s.line_gap = line_gap;
    s.align = align;
    s.alpha = alpha;
    s.window = window;
    s.colour = colour;
    KEL_DoLetterPos(x0, y0, x1, y1, text, font, alpha, spacing, line_gap, align, most);
    int32_t n = most < KEL_LetterPos.count ? most : KEL_LetterPos.count;
    if (n < 0) n = 0;
    KEL_LetterPos.count = n;
    if (!s.letters || n > s.capacity) {
        free(s.letters);
        s.capacity = (uint16_t)(n + 16);
        s.letters = static_cast<KEL_Letter*>(malloc(((size_t)s.capacity + 1) * sizeof(KEL_Letter)));
    }
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    memcpy(s.letters, KEL_LetterPos.letters, (size_t)n * sizeof(KEL_Letter));
    s.letter_count = n;
    if (n > 0 && slot >= slots_end[bg]) slots_end[bg] = (uint16_t)(slot + 1);
    return (int16_t)n;
}

// ---- layout ----

namespace {

// State of one layout run.
struct Layout {
    const uint8_t* text;
    const KEL_Font* font;
    int32_t x0, y0, x1, y1;
    int32_t spacing, line_gap, align;
    int64_t limit;  // characters looked at, at most
    int32_t px, py;
    int32_t line;   // list index of the current line's first entry
    int32_t j;      // index of the current character
};

int32_t width_of(const Layout& l, uint8_t c) { return l.font->letterwidth[c]; }
int32_t advance(const Layout& l, uint8_t c) { return (uint8_t)(l.spacing + width_of(l, c)); }

bool append(uint8_t c, int32_t x, int32_t y) {
    if (KEL_LetterPos.count >= KEL_MAXLETTERPOS) return false;
    KEL_LetterPos.letters[KEL_LetterPos.count++] = KEL_Letter{c, (int16_t)x, (int16_t)y};
    return true;
}

bool space_before(const Layout& l) { return l.j > 0 && l.text[l.j - 1] == ' '; }

bool at_end(const Layout& l) { return l.j >= l.limit || l.text[l.j] == 0; }

int32_t height_of(const Layout& l) { return l.font->height; }

// The letter at j does not fit: take the current word off the line so it starts the next one.
// A word that began on this line (no space before it here) is broken at the line end instead.
// Returns the character that ends the line.
uint8_t carry_word(Layout& l) {
    int32_t back = 0;
    while (l.j - back > 0 && l.text[l.j - back - 1] != ' ' && KEL_LetterPos.count - back > l.line) back++;
    // The space must lie on this line: a word that fills the line from its start cannot move.
    bool space_found = KEL_LetterPos.count - back > l.line && l.j - back > 0 && l.text[l.j - back - 1] == ' ';
    if (!space_found) return l.text[l.j];  // broken: the line ends with the last letter that fitted
    for (int32_t k = 0; k < back; k++) {
        KEL_LetterPos.count--;
        l.px -= advance(l, KEL_LetterPos.letters[KEL_LetterPos.count].c);
        l.j--;
    }
    l.px -= 1 + width_of(l, ' ');
    return l.text[l.j];
}

enum LineEnd { kNextLine, kTextEnd, kNoRoom };

// Ends the current line with ending character e and starts the next one.
LineEnd end_line(Layout& l, uint8_t e) {
    int32_t h = height_of(l);
    if (l.py + 2 * h > l.y1) return kNoRoom;
    KEL_DoAlign((uint16_t)l.line, (int16_t)l.px, (int16_t)l.x1, e != 10, (uint8_t)l.align);
    l.py += h + l.line_gap;
    l.line = KEL_LetterPos.count;
    if (e > 32) {
        if (!append(e, l.x0, l.py)) return kTextEnd;
        l.px = l.x0 + advance(l, e);
    } else {
        l.px = l.x0;
    }
    l.j++;
    return at_end(l) ? kTextEnd : kNextLine;
}

// Lays out characters until the text, the limit, the list or the box ends. Returns false when a
// line end found no room below it (px then already holds that line's end).
bool run_lines(Layout& l) {
    for (;;) {
        uint8_t c = l.text[l.j];
        uint8_t e;
        if (c == 10) {
            if (!append(10, l.px, l.py)) return true;
            if (space_before(l)) l.px -= width_of(l, ' ');
            e = 10;
        } else if (c == ' ' || l.px + advance(l, c) <= l.x1) {
            if (!append(c, l.px, l.py)) return true;
            l.px += advance(l, c);
            l.j++;
            if (at_end(l)) return true;
            continue;
        } else {
            e = carry_word(l);
        }
        LineEnd r = end_line(l, e);
        if (r != kNextLine) return r == kTextEnd;
    }
}

}  // namespace

void KEL_DoLetterPos(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text, uint8_t font, uint8_t alpha,
                     int8_t spacing, int8_t line_gap, int8_t align, int32_t most) {
    (void)alpha;
    KEL_LetterPos.count = 0;
    const KEL_Font* f = font < 16 ? kel_fonts[font] : nullptr;
    if (!f || !text) return;
    Layout l = {reinterpret_cast<const uint8_t*>(text), f, x0, y0, x1, y1, spacing, line_gap, align,
                (int64_t)most + 100 + ((align == 0 || align == 3) ? 100 : 0), x0, y0, 0, 0};
    bool natural_end = true;
    if (l.limit > 0 && text[0] != 0) natural_end = run_lines(l);
    // A line end without room has already taken the trailing space off px.
    if (natural_end && space_before(l)) l.px -= width_of(l, ' ');
    bool full = l.y1 < l.py + 2 * height_of(l);
    KEL_DoAlign((uint16_t)l.line, (int16_t)l.px, (int16_t)l.x1, full, (uint8_t)l.align);
}

namespace {

int32_t floor_half(int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

void justify(int32_t s, int32_t free) {
    int32_t count = KEL_LetterPos.count;
    KEL_Letter* L = KEL_LetterPos.letters;
    uint8_t gaps = (uint8_t)(count - s - 1);
    int32_t step = 0;
    if (gaps < free) {
        free -= gaps;
        step = 1;
    }
    int32_t spaces = 0;
    for (int32_t k = s; k <= count - 2; k++)
        if (L[k].c == ' ') spaces++;
    uint8_t acc = 0;
    for (int32_t k = s; k < count; k++) {
        acc = (uint8_t)(acc + step);
        L[k].x = (int16_t)(L[k].x + acc);
        if (L[k].c == ' ' && free > 0 && spaces != 0) {
            int32_t d = (free + spaces / 2) / spaces;
            acc = (uint8_t)(acc + d);
            free -= d;
            spaces--;
        }
    }
}

}  // namespace

void KEL_DoAlign(uint16_t first, int16_t endx, int16_t right, uint8_t justify_ok, uint8_t align) {
    int16_t free = (int16_t)(right - endx + 1);
    int32_t shift = 0;
    if (align == 1)
        shift = free + 1;
    else if (align == 2)
        shift = floor_half(free + 1);
    else if (align == 3 && justify_ok)
        justify(first, free);
    if (shift == 0) return;
    for (int32_t k = first; k < KEL_LetterPos.count; k++)
        KEL_LetterPos.letters[k].x = (int16_t)(KEL_LetterPos.letters[k].x + shift);
}

// ---- drawing ----

namespace {

// Drawn part of a w x h letter at (x, y): the current window, the current sprite's limits and
// the frame buffer itself.
struct LetterClip {
    int32_t c0, c1, r0, r1;
    bool empty() const { return c0 >= c1 || r0 >= r1; }
};

int32_t maxi(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t mini(int32_t a, int32_t b) { return a < b ? a : b; }

LetterClip letter_clip(int32_t w, int32_t h, int32_t x, int32_t y) {
    const kel_cliprect l = kel_windowclip(x, y, w, h);
    LetterClip c = {maxi(l.c0, -x), mini(l.c1, KEL_SCREEN_W - x), maxi(l.r0, -y), mini(l.r1, KEL_SCREEN_H - y)};
    return c;
}

inline Color16& screen(int32_t x, int32_t y) { return kel_buffer[y * KEL_SCREEN_W + x]; }

// One pixel of a masked letter: the bits of m taken from src when opaque, else src blended in
// wherever m has any bit.
inline void put_masked(Color16& d, Color16 src, uint16_t m, uint8_t opacity) {
    if (opacity >= 32)
        d = (Color16)((d & ~m) | (src & m));
    else if (m)
        d = kel_blend(d, src, opacity);
}

// Pixels of an opaque masked row taken together in one word: the bits of the mask from the
// colour (copies of it in every pixel of the word).
template <typename Word>
inline void put_masked_word(Color16* d, const uint16_t* m, Word colours) {
    Word dv, mv;
    memcpy(&dv, d, sizeof dv);
    memcpy(&mv, m, sizeof mv);
    dv = (Word)((dv & ~mv) | (colours & mv));
    memcpy(d, &dv, sizeof dv);
}

// An opaque masked row of n pixels: four at a time, then two, then one (letter rows are short).
inline void put_masked_row(Color16* d, const uint16_t* m, int32_t n, Color16 colour) {
    const uint64_t c4 = colour * 0x0001000100010001ull;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) put_masked_word<uint64_t>(d + i, m + i, c4);
    if (n & 2) {
        put_masked_word<uint32_t>(d + i, m + i, (uint32_t)c4);
        i += 2;
    }
    if (n & 1) put_masked_word<uint16_t>(d + i, m + i, colour);
}

}  // namespace

void KEL_CopyPlainLetter(const uint16_t* mask, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                         uint8_t opacity) {
    LetterClip c = letter_clip(w, h, x, y);
    if (c.empty() || opacity == 0) return;
    if (opacity >= 32) {
        for (int32_t row = c.r0; row < c.r1; row++)
            put_masked_row(&screen(x + c.c0, y + row), mask + row * w + c.c0, c.c1 - c.c0, colour);
        return;
    }
    for (int32_t row = c.r0; row < c.r1; row++) {
        const uint16_t* m = mask + row * w;
        for (int32_t col = c.c0; col < c.c1; col++) put_masked(screen(x + col, y + row), colour, m[col], opacity);
    }
}

void KEL_CopyLetter(const uint16_t* planes, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                    uint8_t opacity) {
    (void)colour;
    LetterClip c = letter_clip(w, h, x, y);
    if (c.empty() || opacity == 0) return;
    const uint16_t* masks = planes + w * h;
    for (int32_t row = c.r0; row < c.r1; row++)
        for (int32_t col = c.c0; col < c.c1; col++)
            put_masked(screen(x + col, y + row), planes[row * w + col], masks[row * w + col], opacity);
}

void KEL_CopyLetter24bit(const uint16_t* planes, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                         uint8_t opacity) {
    (void)colour;
    LetterClip c = letter_clip(w, h, x, y);
    if (c.empty() || opacity == 0) return;
    const uint16_t* weights = planes + w * h;
    uint32_t a = opacity > 32 ? 32 : opacity;
    for (int32_t row = c.r0; row < c.r1; row++) {
        for (int32_t col = c.c0; col < c.c1; col++) {
            uint32_t po = weights[row * w + col];
            uint32_t weight = (po > 32 ? 32 : po) * a / 32;
            if (weight == 0) continue;
            Color16& d = screen(x + col, y + row);
            Color16 src = planes[row * w + col];
            d = weight >= 32 ? src : kel_blend(d, src, weight);
        }
    }
}

namespace {

void show_slot(const KEL_TextSlotType& s) {
    const KEL_Font* f = s.font < 16 ? kel_fonts[s.font] : nullptr;
    if (!f || !f->pixels || !s.letters) return;
    for (int32_t i = 0; i < s.letter_count; i++) {
        const KEL_Letter& L = s.letters[i];
        int32_t w = f->letterwidth[L.c];
        if (w <= 0) continue;
        if (s.font <= 4)
            KEL_CopyPlainLetter(f->pixels + (f->letterstart[L.c] >> 1), s.colour, w, f->height, L.x, L.y, s.alpha);
        else if (!kel_fontpng[s.font])
            KEL_CopyLetter(f->pixels + f->letterstart[L.c], 1, w, f->height, L.x, L.y, s.alpha);
        else
            KEL_CopyLetter24bit(f->pixels + f->letterstart[L.c], 1, w, f->height, L.x, L.y, s.alpha);
    }
}

}  // namespace

void KEL_ShowTextBg(uint8_t bg) {
    const KEL_TextSlotType* slots = KEL_TextSlot[bg];
    if (!slots) return;
    // Each slot draws in its own window; the last slot's window stays current, as if every slot
    // had been visited in turn.
    for (int i = 0; i < slots_end[bg]; i++) {
        if (slots[i].letter_count <= 0 || slots[i].alpha == 0) continue;
        kel_cursprite = -1;
        kel_curwindow = slots[i].window;
        show_slot(slots[i]);
    }
    kel_cursprite = -1;
    kel_curwindow = slots[KEL_NTEXTSLOTS - 1].window;
}

// ---- fonts ----

void kel_textdecompress(uint8_t font) {
    if (font > 4) return;
    const KEL_DefFont& d = kel_deffonts[font];
    KEL_Font* f = static_cast<KEL_Font*>(malloc(sizeof(KEL_Font)));
    memcpy(f->letterstart, d.letterstart, sizeof f->letterstart);
    memcpy(f->letterwidth, d.letterwidth, sizeof f->letterwidth);
    f->height = (uint8_t)(d.height & 0xFF);
    uint32_t bytes = kel_deffontsize[font];
    f->pixels = static_cast<uint16_t*>(malloc((size_t)bytes * 8 * sizeof(uint16_t)));
    for (uint32_t i = 0; i < bytes * 8; i++) f->pixels[i] = (d.font[i >> 3] >> (i & 7)) & 1 ? 0xFFFF : 0x0000;
    if (kel_fonts[font]) {
        free(kel_fonts[font]->pixels);
        free(kel_fonts[font]);
    }
    kel_fonts[font] = f;
}

void kel_cleanfonts() {
    for (int i = 0; i < 16; i++) {
        if (!kel_fonts[i]) continue;
        free(kel_fonts[i]->pixels);
        free(kel_fonts[i]);
        kel_fonts[i] = nullptr;
    }
}
