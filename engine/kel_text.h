// Text layer: 256 text slots per text background, layout and the built-in fonts.
#pragma once
#include "kel_types.h"

struct KEL_Letter {
    uint8_t c;
    int16_t x, y;
};

struct KEL_TextSlotType {
    int32_t letter_count;
    uint8_t font;
    Color16 colour;
    uint8_t window;
    uint8_t alpha;
    int16_t x0, y0, x1, y1;
    // Letters the buffer takes before it is reallocated: 40 letters in a new slot give 56, so
    // later texts of up to 56 reuse it.
    uint16_t capacity;
    int8_t spacing;
    int8_t line_gap;
    int8_t align;  // 0 left, 1 right, 2 centre, 3 justify
    KEL_Letter* letters;
};

enum { KEL_MAXLETTERPOS = 2048 };
// Shared scratch list: KEL_DoLetterPos restarts it at zero, so KEL_CreateTextEx copies the result
// into its slot.
struct KEL_LetterPosType {
    int32_t count;
    KEL_Letter letters[KEL_MAXLETTERPOS];
};

struct KEL_TextInfoType {
    int8_t line_gap;  // 0
    int8_t spacing;   // 1
    int8_t align;     // 0
    uint8_t alpha;    // 32
    uint8_t bg;       // current text layer
    uint8_t window;
};

struct KEL_Font {
    uint16_t* pixels;
    // Fonts 0 to 4 count in bytes, halved before indexing pixels, while higher fonts index
    // directly: 480 means element 240 or 480.
    uint32_t letterstart[256];
    int8_t letterwidth[256];
    uint8_t height;
};

// A built-in font descriptor (packed glyph bits and tables).
struct KEL_DefFont {
    const uint8_t* font;
    const uint32_t* letterstart;
    const int8_t* letterwidth;
    uint32_t height;
};

extern KEL_TextSlotType* KEL_TextSlot[KEL_NBG];
extern KEL_LetterPosType KEL_LetterPos;
extern KEL_TextInfoType kel_textinfo;
extern KEL_Font* kel_fonts[16];
extern uint8_t kel_fontpng[16];
extern const KEL_DefFont kel_deffonts[5];
extern const uint32_t kel_deffontsize[5];

void KEL_LoadTextBg(uint8_t bg);
void KEL_ResetTextBg(uint8_t bg);
int16_t KEL_CreateTextEx(uint8_t bg, uint8_t slot, int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text,
                         Color16 colour, uint8_t font, uint8_t alpha, int8_t spacing, int8_t line_gap, int8_t align,
                         uint8_t window, int32_t most);
// Looks at up to most + 100 characters, and 100 more when left-aligned or justified, so most = 50
// can scan 250; KEL_CreateTextEx trims the list afterwards.
void KEL_DoLetterPos(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* text, uint8_t font, uint8_t alpha,
                     int8_t spacing, int8_t line_gap, int8_t align, int32_t most);
// With right = 100 and endx = 80 the free space is 21: right alignment shifts by 22, centring by
// 11.
void KEL_DoAlign(uint16_t first, int16_t endx, int16_t right, uint8_t justify, uint8_t align);
// Acts on the layer in kel_textinfo.bg and keeps the letter buffer for reuse.
void KEL_ClearText(uint8_t slot);
void KEL_ShowTextBg(uint8_t bg);
void kel_textdecompress(uint8_t font);
void kel_cleanfonts();
void KEL_CopyPlainLetter(const uint16_t* mask, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                         uint8_t opacity);
void KEL_CopyLetter(const uint16_t* planes, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                    uint8_t opacity);
// The plane after the colours holds weights, capped at 32 and scaled by opacity: 16 at opacity 16
// blends at 8.
void KEL_CopyLetter24bit(const uint16_t* planes, Color16 colour, int32_t w, int32_t h, int32_t x, int32_t y,
                         uint8_t opacity);
