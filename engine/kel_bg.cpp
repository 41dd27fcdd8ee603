// Background slots: drawing bitmaps and tiled maps, the loaders and the slot operations.
#include "kel_bg.h"

#include <cstdlib>
#include <cstring>

#include "KELlib.h"

// Keeps a table of background slots and draws one slot at a time into the screen buffer. A loader
// releases what the slot owned and fills its record; KEL_ShowBg later reads that record, picks a
// copy routine by kind, format and opacity, then calls the kel_dovecto hook. Clipping travels
// through the globals kel_curwindow and kel_cursprite, so both are set before a copy runs. Callers
// of the loaders and editing calls must pass bg below KEL_NBG; only the two draw calls check it.
KEL_Bg kel_bg[KEL_NBG];
void (*kel_dovecto)(uint8_t bg);

namespace {

// Releases what the slot owns: an owned bitmap's pixels (and palette), a text layer's resources.
void release_content(uint8_t bg) {
    KEL_Bg& b = kel_bg[bg];
    if (!b.used) return;
    // Kinds 0 and 1 point at the caller's memory, so nothing is freed for them. The record stays
    // marked used; each caller overwrites or clears it next.
    if (b.kind == 3) {
        free(b.pixels);
        if (b.format == 1) free(b.palette);
        b.pixels = nullptr;
        b.palette = nullptr;
    } else if (b.kind == 2) {
        KEL_ResetTextBg(bg);
    }
}

// The record of an owned bitmap, as every bitmap loader leaves it.
void set_bitmap_record(uint8_t bg, uint8_t format, void* pixels, Color16* palette, int16_t w, int16_t h,
                       uint8_t opaque) {
    KEL_Bg& b = kel_bg[bg];
    b.used = 1;
    b.kind = 3;
    b.format = format;
    b.pixels = pixels;
    b.width = w;
    b.height = h;
    b.opaque = opaque;
    b.map = nullptr;
    b.palette = palette;
    b.x = 0;
    b.y = 0;
    b.prio = bg;
    b.window = 0;
    b.alpha = 32;
}

size_t pixel_count(int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 1;  // a repaired empty size still gets a valid buffer
    return (size_t)w * (size_t)h;
}

// Floor division, for cells left of or above the map origin.
int32_t floor_div(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A map entry holds the tile number in bits 0-11, mirroring in bits 25 and 26, and the palette
// number in bits 27-30. Each tile is stored as one flag byte followed by its pixels: with 8x8
// tiles the stride is 65, so tile 3 has its flag at byte 195 and its pixels from 196. Flag 1
// selects the fast copy, which writes index 0 too and cannot mirror.
void draw_tile(const KEL_Bg& b, uint32_t entry, int32_t sx, int32_t sy) {
    const Color16* pal = b.tilepal[(entry >> 27) & 15];
    if (!pal) return;
    const int32_t tilesize = b.tilew * b.tileh;
    const uint8_t* tile = static_cast<const uint8_t*>(b.pixels) + (size_t)(entry & 0xFFF) * (tilesize + 1);
    const int8_t mx = (entry >> 25) & 1, my = (entry >> 26) & 1;
    if (tile[0] == 1 && !mx && !my)
        KEL_Copy8bitFastCopy(tile + 1, pal, b.tilew, b.tileh, sx, sy, b.alpha);
    else
        KEL_Copy8bitToScreen(tile + 1, pal, b.tilew, b.tileh, sx, sy, b.alpha, mx, my);
}

}  // namespace

void KEL_ShowBg(int8_t bg) {
    if (bg < 0 || bg >= KEL_NBG) return;
    KEL_Bg& b = kel_bg[bg];
    // Returning here also skips the hook, so a slot with alpha 0 hides its vector objects as well.
    if (b.used != 1 || b.alpha <= 0) return;
    kel_curwindow = b.window;
    // Otherwise the copy routines would also clip to the limits of the sprite drawn last.
    kel_cursprite = -1;
    switch (b.kind) {
        case 0:
        case 3:
            if (!b.pixels) break;
            if (b.format == 1 && b.palette) {
                const uint8_t* px = static_cast<const uint8_t*>(b.pixels);
                if (b.opaque)
                    KEL_Copy8bitFastCopy(px, b.palette, b.width, b.height, b.x, b.y, b.alpha);
                else
                    KEL_Copy8bitToScreen(px, b.palette, b.width, b.height, b.x, b.y, b.alpha, 0, 0);
            } else if (b.format == 2) {
                const Color16* px = static_cast<const Color16*>(b.pixels);
                if (b.opaque)
                    KEL_Copy16bitFastCopy(px, b.width, b.height, b.x, b.y, b.alpha);
                else
                    KEL_Copy16bitToScreen(px, b.width, b.height, b.x, b.y, b.alpha, 0, 0);
            }
            break;
        case 1:
            KEL_ShowTileBg(bg);
            break;
        case 2:
            KEL_ShowTextBg((uint8_t)bg);
            break;
        default:
            break;
    }
    if (kel_dovecto) {
        // A text layer switches windows per text slot; the objects clip to the slot's own window.
        kel_curwindow = b.window;
        kel_cursprite = -1;
        kel_dovecto((uint8_t)bg);
    }
}

// Draws the map cells that meet the background's window, row by row, left to right.
void KEL_ShowTileBg(int8_t bg) {
    if (bg < 0 || bg >= KEL_NBG) return;
    const KEL_Bg& b = kel_bg[bg];
    if (!b.pixels || !b.map || b.tilew <= 0 || b.tileh <= 0) return;
    const KEL_Rect& w = kel_truewindow[b.window & (KEL_NWINDOWS - 1)];
    // The window's far edges are inclusive. Rounding down matters for a map beyond them: with y2 =
    // 0, b.y = 5 and tileh = 8, -5 gives row -1 and an empty loop, where plain division would give
    // row 0.
    int32_t j0 = floor_div(w.y1 - b.y, b.tileh), j1 = floor_div(w.y2 - b.y, b.tileh);
    int32_t i0 = floor_div(w.x1 - b.x, b.tilew), i1 = floor_div(w.x2 - b.x, b.tilew);
    if (j0 < 0) j0 = 0;
    if (i0 < 0) i0 = 0;
    if (j1 > b.rows - 1) j1 = b.rows - 1;
    if (i1 > b.cols - 1) i1 = b.cols - 1;
    for (int32_t j = j0; j <= j1; j++) {
        const uint32_t* row = b.map + (size_t)j * b.cols;
        for (int32_t i = i0; i <= i1; i++) {
            uint32_t e = row[i];
            // A cell whose low 24 bits are zero is empty, even if its mirror or palette bits are
            // set.
            if ((e & 0xFFFFFF) == 0) continue;
            draw_tile(b, e, b.x + i * b.tilew, b.y + j * b.tileh);
        }
    }
}

void KEL_BgLoadBitmap(uint8_t bg, int16_t w, int16_t h, uint8_t opaque) {
    // Allocated before the old content goes; without memory the slot keeps what it had.
    size_t n = pixel_count(w, h);
    Color16* px = static_cast<Color16*>(calloc(n, sizeof(Color16)));
    if (!px) return;
    if (!opaque)
        for (size_t i = 0; i < n; i++) px[i] = kel_bgcolor;
    release_content(bg);
    set_bitmap_record(bg, 2, px, nullptr, w, h, opaque);
}

void KEL_BgLoad8bitBitmap(uint8_t bg, int16_t w, int16_t h, uint8_t opaque) {
    release_content(bg);
    // release_content leaves the slot marked used; clearing it here keeps the slot undrawn if an
    // allocation below fails.
    kel_bg[bg].used = 0;
    // Index 0 everywhere: a non-opaque bitmap starts fully transparent.
    uint8_t* px = static_cast<uint8_t*>(calloc(pixel_count(w, h), 1));
    Color16* pal = static_cast<Color16*>(calloc(256, sizeof(Color16)));
    if (!px || !pal) {
        free(px);
        free(pal);
        return;
    }
    set_bitmap_record(bg, 1, px, pal, w, h, opaque);
}

// Takes ownership of pixels: the slot is marked kind 3, so they are later passed to free() and
// must come from malloc or its relatives. Offset 0 gives format 2, the plain 16-bit case.
void KEL_BgLoadBitmapEx(uint8_t bg, uint16_t* pixels, int16_t w, int16_t h, uint8_t opaque, uint8_t offset) {
    release_content(bg);
    set_bitmap_record(bg, (uint8_t)(2 + offset), pixels, nullptr, w, h, opaque);
}

void KEL_BgLoadEx(uint8_t bg, const uint32_t* info, void* data, uint32_t* map, Color16* palette) {
    release_content(bg);
    KEL_Bg& b = kel_bg[bg];
    b.used = 1;
    b.kind = (uint8_t)info[0];
    b.format = (uint8_t)info[1];
    b.width = (int32_t)info[2];
    b.height = (int32_t)info[3];
    b.pixels = data;
    b.map = map;
    b.palette = palette;
    b.x = 0;
    b.y = 0;
    b.alpha = 32;
    b.prio = bg;
    b.window = 0;
    if (b.kind == 0) {
        b.opaque = (uint8_t)info[4];
    } else if (b.kind == 1) {
        b.tilew = (int32_t)info[4];
        b.tileh = (int32_t)info[5];
        // Width and height are in pixels and a partial tile is dropped: 100 pixels of 16-pixel
        // tiles make 6 columns.
        b.cols = b.tilew > 0 ? b.width / b.tilew : 0;
        b.rows = b.tileh > 0 ? b.height / b.tileh : 0;
        // Only palette 0 is set; entries 1 to 15 keep what the slot held before.
        b.tilepal[0] = palette;
        b.opaque = 0;
    }
}

// Frees the slot; its vector objects stay attached to the slot index.
void KEL_BgDelete(uint8_t bg) {
    release_content(bg);
    kel_vectObject* keep = kel_bg[bg].vecto;
    // This also zeroes used, so the kept objects are not drawn until the slot is loaded again.
    kel_bg[bg] = KEL_Bg{};
    kel_bg[bg].vecto = keep;
}

void KEL_ResetBg() {
    for (uint8_t bg = 0; bg < KEL_NBG; bg++) KEL_BgDelete(bg);
}

void KEL_BgScrollXY(uint8_t bg, int32_t x, int32_t y) {
    kel_bg[bg].x = x;
    kel_bg[bg].y = y;
}

void KEL_BgCopyBitmap(uint8_t bg, const Color16* src) {
    KEL_Bg& b = kel_bg[bg];
    if (b.format != 2 || !b.pixels || b.width <= 0 || b.height <= 0) return;
    memcpy(b.pixels, src, (size_t)b.width * b.height * sizeof(Color16));
}

void KEL_BgSetPixelAlpha(uint8_t bg, int32_t x, int32_t y, uint32_t colour, int32_t weight) {
    KEL_Bg& b = kel_bg[bg];
    if (b.format != 2 || !b.pixels) return;
    if (x < 0 || y < 0 || x >= b.width || y >= b.height) return;
    // The blend shifts its product right by 5, so 32 replaces the pixel and 0 leaves it; weight 16
    // takes a blue of 0 towards 31 to 15.
    if (weight < 0) weight = 0;
    if (weight > 32) weight = 32;
    Color16* p = static_cast<Color16*>(b.pixels) + (size_t)y * b.width + x;
    *p = kel_blend(*p, (Color16)colour, (uint32_t)weight);
}
