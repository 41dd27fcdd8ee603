// Sprite images (made from GIFs) and the sprite table.
#pragma once
#include "kel_buffer.h"
#include "kel_types.h"

struct KEL_Sprite {
    void* pixels;        // format 1: 8-bit indices, format 2: Color16; all frames stacked
    uint8_t* mask;       // format 3 hit mask; null from the converter
    uint16_t* rowtab;    // RLE row offsets, null when opaque
    uint8_t* runs;       // RLE run bytes, null when opaque
    Color16* palette;    // 256 entries for format 1
    int32_t format;      // 1 8-bit, 2 16-bit, 3 hit mask only
    int32_t opaque;
    int32_t width;
    int32_t height;
    // Format 1: the image through its palette as Color16, made on the first draw and remade when
    // `version` has moved on, so a draw copies colours instead of looking each pixel up.
    Color16* pixels16;
    uint32_t version;    // bumped by every writer of pixels or palette (KEL_SpriteImageChanged)
    uint32_t version16;  // the version pixels16 was made from
    // The run table unpacked, made with pixels16: image row r's visible runs are
    // spans[rowspans[r]] up to spans[rowspans[r + 1]].
    kel_span* spans;
    uint32_t* rowspans;
};

struct KEL_SpriteEntry {
    uint8_t visible;
    void* pixels;
    int16_t x, y;            // centre
    int16_t framew, frameh;
    int16_t w, h;
    uint8_t format;
    uint8_t opaque;
    Color16* palette;
    int16_t prio;
    int16_t frame;
    int16_t animstep;
    int16_t animfirst;
    int16_t animlast;
    int16_t animrepeat;
    uint16_t animspeed;
    uint8_t animon;
    uint8_t animacc;
    uint8_t animbounce;
    int16_t alpha;
    int8_t flipx, flipy;
    int32_t zoom;            // 1024 = natural size
    int32_t angle;
    uint16_t* rowtab;
    uint8_t* runs;
    uint8_t* mask;
    uint8_t window;
    KEL_Rect lim;            // source limits, frame-relative, inclusive
    KEL_Sprite* image;       // set by KEL_SetSpriteImage; null for an entry filled in by hand
};

enum { KEL_MAXSPRITEIMAGES = 2048 };

extern KEL_SpriteEntry* kel_sprites[KEL_NSPRITES];
extern int32_t kel_minsprite, kel_maxsprite;
extern KEL_Sprite* kel_sprite_alloc[KEL_MAXSPRITEIMAGES];
extern uint16_t kel_nsprite_alloc;

void KEL_InitSprites();
// Makes an image (malloc'd parts) from one of the program's GIFs; null when the data is no usable GIF.
KEL_Sprite* KEL_GifToSprite(const unsigned char* gif);
// The same with the GIF's data size (see DecodeGifEx).
KEL_Sprite* KEL_GifToSpriteEx(const unsigned char* gif, uint32_t size);
KEL_SpriteEntry* KEL_CreateSprite(uint32_t id, KEL_Sprite* image, int16_t w, int16_t h, int32_t x, int32_t y);
void KEL_SetSpriteImage(uint32_t id, KEL_Sprite* image);
// Whoever writes an image's pixels or palette calls this afterwards: the next draw remakes the
// image's 16-bit copy. (Changing an entry's frame, or pointing an entry at other pixels or another
// palette, needs no call: the copy holds every frame and is used only while the entry's pointers
// are the image's own.)
void KEL_SpriteImageChanged(KEL_Sprite* image);
// Writes one palette entry of a format 1 image and marks the image changed.
void KEL_SetSpritePalette(KEL_Sprite* image, uint8_t index, Color16 colour);
void KEL_SetSpriteLimits(uint16_t id, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
Color16 KEL_GetSpritePixel(uint16_t id, uint16_t x, uint16_t y);
void KEL_ShowSprite(int16_t id);
void KEL_DeleteSpriteImage(KEL_Sprite* image);
void kel_cleanspritealloc();
