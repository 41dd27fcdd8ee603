// Background slots: bitmaps, tiled maps, text and vector layers.
#pragma once
#include "kel_types.h"

// Describes the record behind each background slot and the calls that fill, alter, draw and free
// it; kind decides who owns the pixels, and kind and format together decide how KEL_ShowBg reads
// them.
struct kel_vectObject;

struct KEL_Bg {
    uint8_t used;
    uint8_t kind;    // 0 caller's bitmap, 1 tiled map, 2 text, 3 owned bitmap, 255 vector only
    uint8_t format;  // 1 8-bit indices, 2 16-bit
    void* pixels;
    uint32_t* map;
    Color16* palette;
    // Chosen per map cell by four bits of its entry; a null palette leaves the cell undrawn.
    Color16* tilepal[16];
    int32_t width, height;
    int32_t cols, rows;
    int32_t tilew, tileh;
    uint16_t prio;
    int32_t x, y;
    // Blend weight: 32 copies colours unchanged, 0 or less hides the slot.
    int16_t alpha;
    uint8_t opaque;
    uint8_t window;
    kel_vectObject* vecto;
};

extern KEL_Bg kel_bg[KEL_NBG];
extern void (*kel_dovecto)(uint8_t bg);

void KEL_ShowBg(int8_t bg);
void KEL_ShowTileBg(int8_t bg);
void KEL_BgLoadBitmap(uint8_t bg, int16_t w, int16_t h, uint8_t opaque);
void KEL_BgLoad8bitBitmap(uint8_t bg, int16_t w, int16_t h, uint8_t opaque);
void KEL_BgLoadBitmapEx(uint8_t bg, uint16_t* pixels, int16_t w, int16_t h, uint8_t opaque, uint8_t offset);
void KEL_BgLoadEx(uint8_t bg, const uint32_t* info, void* data, uint32_t* map, Color16* palette);
void KEL_BgDelete(uint8_t bg);
void KEL_ResetBg();
void KEL_BgScrollXY(uint8_t bg, int32_t x, int32_t y);
void KEL_BgCopyBitmap(uint8_t bg, const Color16* src);
void KEL_BgSetPixelAlpha(uint8_t bg, int32_t x, int32_t y, uint32_t colour, int32_t weight);
