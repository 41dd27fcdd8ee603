// Sprite images made from GIFs (8-bit pixels, transparent index 0, run table) and the sprite table.
#include "kel_sprites.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "KELlib.h"
#include "kel_spriteanim.h"

KEL_SpriteEntry* kel_sprites[KEL_NSPRITES];
int32_t kel_minsprite = KEL_NSPRITES;
int32_t kel_maxsprite = -1;
KEL_Sprite* kel_sprite_alloc[KEL_MAXSPRITEIMAGES];
uint16_t kel_nsprite_alloc;

namespace {

// Largest image the converter accepts (pixels; rows must also fit a 16-bit pitch): protects
// against absurd header sizes.
const int64_t kMaxImagePixels = 1 << 24;
// Row offsets are 16-bit: run bytes must stay addressable by them.
const size_t kMaxRunBytes = 65535;

// Appends one run count; a run longer than 255 is split with an empty run of the other kind.
void put_count(std::vector<uint8_t>& runs, int32_t n) {
    while (n > 255) {
        runs.push_back(255);
        runs.push_back(0);
        n -= 255;
    }
    runs.push_back((uint8_t)n);
}

// Run bytes of one row: skip count, then draw and skip counts alternately, no trailing 0.
void encode_row(std::vector<uint8_t>& runs, const uint8_t* row, int32_t w) {
    int32_t col = 0;
    for (;;) {
        int32_t start = col;
        while (col < w && row[col] == 0) col++;
        put_count(runs, col - start);
        if (col >= w) return;
        start = col;
        while (col < w && row[col] != 0) col++;
        put_count(runs, col - start);
        if (col >= w) return;
    }
}

// Builds the run table over all rows; false when the run bytes do not fit 16-bit offsets.
bool build_runs(KEL_Sprite* s) {
    const uint8_t* px = static_cast<const uint8_t*>(s->pixels);
    std::vector<uint8_t> runs;
    runs.reserve((size_t)s->width * 2 + 8);
    std::vector<uint16_t> rowtab((size_t)s->height);
    for (int32_t r = 0; r < s->height; r++) {
        if (runs.size() > kMaxRunBytes) return false;
        rowtab[(size_t)r] = (uint16_t)runs.size();
        encode_row(runs, px + (size_t)r * (size_t)s->width, s->width);
    }
    for (int i = 0; i < 4; i++) runs.push_back(255);
    if (runs.size() > kMaxRunBytes) return false;
    s->runs = static_cast<uint8_t*>(malloc(runs.size()));
    s->rowtab = static_cast<uint16_t*>(malloc(rowtab.size() * sizeof(uint16_t)));
    memcpy(s->runs, runs.data(), runs.size());
    memcpy(s->rowtab, rowtab.data(), rowtab.size() * sizeof(uint16_t));
    return true;
}

// Makes index 0 the transparent colour t: swaps palette entries and pixel values t and 0.
void swap_index(KEL_Sprite* s, int t) {
    Color16 c = s->palette[0];
    s->palette[0] = s->palette[t];
    s->palette[t] = c;
    uint8_t* px = static_cast<uint8_t*>(s->pixels);
    size_t n = (size_t)s->width * (size_t)s->height;
    for (size_t i = 0; i < n; i++) {
        if (px[i] == t)
            px[i] = 0;
        else if (px[i] == 0)
            px[i] = (uint8_t)t;
    }
}

void register_image(KEL_Sprite* s) {
    if (kel_nsprite_alloc < KEL_MAXSPRITEIMAGES) kel_sprite_alloc[kel_nsprite_alloc++] = s;
}

}  // namespace

void KEL_InitSprites() {
    for (int i = 0; i < KEL_NSPRITES; i++) {
        free(kel_sprites[i]);
        kel_sprites[i] = nullptr;
    }
    kel_minsprite = KEL_NSPRITES;
    kel_maxsprite = -1;
}

KEL_Sprite* KEL_GifToSpriteEx(const unsigned char* gif, uint32_t size) {
    int32_t w = 0, h = 0;
    if (!KEL_GifScreenSize(gif, size, &w, &h) || w > KEL_GIF_MAXSIDE || (int64_t)w * h > kMaxImagePixels)
        return nullptr;
    KEL_Sprite* s = static_cast<KEL_Sprite*>(calloc(1, sizeof(KEL_Sprite)));
    s->pixels = calloc((size_t)w * (size_t)h, 1);
    s->palette = static_cast<Color16*>(calloc(256, sizeof(Color16)));
    s->format = 1;
    s->width = w;
    s->height = h;
    DecodeGifEx(gif, size, static_cast<unsigned char*>(s->pixels), s->palette, 0, (short)w, w, h);
    int t = kel_transpindex(s->palette);
    s->opaque = 1;
    if (t >= 0) {
        if (t != 0) swap_index(s, t);
        // An image too large for 16-bit row offsets keeps no run table and is drawn opaque.
        s->opaque = build_runs(s) ? 0 : 1;
    }
    register_image(s);
    return s;
}

KEL_Sprite* KEL_GifToSprite(const unsigned char* gif) {
    return KEL_GifToSpriteEx(gif, kel_gifdatasize(gif));
}

KEL_SpriteEntry* KEL_CreateSprite(uint32_t id, KEL_Sprite* image, int16_t w, int16_t h, int32_t x, int32_t y) {
    KEL_SpriteEntry*& e = kel_sprites[id];
    if (!e) e = static_cast<KEL_SpriteEntry*>(calloc(1, sizeof(KEL_SpriteEntry)));
    int16_t sid = (int16_t)id;
    if (sid < kel_minsprite) kel_minsprite = sid;
    if (sid > kel_maxsprite) kel_maxsprite = sid;
    e->visible = 1;
    e->x = (int16_t)x;
    e->y = (int16_t)y;
    e->framew = e->w = w;
    e->frameh = e->h = h;
    KEL_SetSpriteImage(id, image);
    e->prio = 0;
    e->frame = 0;
    e->animon = 0;
    e->alpha = 32;
    e->flipx = e->flipy = 0;
    e->zoom = 1024;
    e->angle = 0;
    e->window = 0;
    e->lim = KEL_Rect{0, 0, (int16_t)(w - 1), (int16_t)(h - 1)};
    return e;
}

void KEL_SetSpriteImage(uint32_t id, KEL_Sprite* image) {
    KEL_SpriteEntry* e = kel_sprites[id];
    if (!e) return;
    e->image = image;
    if (!image) {  // no image: an entry that is never drawn
        e->pixels = nullptr;
        e->mask = nullptr;
        e->rowtab = nullptr;
        e->runs = nullptr;
        e->palette = nullptr;
        e->format = 0;
        e->opaque = 1;
        return;
    }
    e->pixels = image->pixels;
    e->mask = image->mask;
    e->rowtab = image->rowtab;
    e->runs = image->runs;
    e->palette = image->palette;
    e->format = (uint8_t)image->format;
    e->opaque = (uint8_t)image->opaque;
}

void KEL_SpriteImageChanged(KEL_Sprite* image) {
    if (image) image->version++;
}

void KEL_SetSpritePalette(KEL_Sprite* image, uint8_t index, Color16 colour) {
    if (!image || image->format != 1 || !image->palette) return;
    image->palette[index] = colour;
    KEL_SpriteImageChanged(image);
}

void KEL_SetSpriteLimits(uint16_t id, int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    kel_sprites[id]->lim = KEL_Rect{x1, y1, x2, y2};
}

Color16 KEL_GetSpritePixel(uint16_t id, uint16_t x, uint16_t y) {
    const KEL_SpriteEntry* e = kel_sprites[id];
    size_t i = (size_t)e->frame * e->w * e->h + (size_t)y * e->w + x;
    if (e->format == 1) return e->palette[static_cast<const uint8_t*>(e->pixels)[i]];
    return static_cast<const Color16*>(e->pixels)[i];
}

namespace {

// Unpacks the run table into spans; false without memory.
bool make_spans(KEL_Sprite* im) {
    std::vector<kel_span> spans;
    std::vector<kel_span> row((size_t)im->width);
    im->rowspans = static_cast<uint32_t*>(malloc(((size_t)im->height + 1) * sizeof(uint32_t)));
    if (!im->rowspans) return false;
    for (int32_t r = 0; r < im->height; r++) {
        im->rowspans[r] = (uint32_t)spans.size();
        const int32_t n = kel_rlerowspans(im->runs + im->rowtab[r], im->width, (uint32_t)r, row.data());
        spans.insert(spans.end(), row.begin(), row.begin() + n);
    }
    im->rowspans[im->height] = (uint32_t)spans.size();
    im->spans = static_cast<kel_span*>(malloc((spans.size() + 1) * sizeof(kel_span)));
    if (!im->spans) {
        free(im->rowspans);
        im->rowspans = nullptr;
        return false;
    }
    if (!spans.empty()) memcpy(im->spans, spans.data(), spans.size() * sizeof(kel_span));
    return true;
}

// The entry's image as Color16 when the entry still shows that image's own pixels and palette
// (remade first if a writer changed the image since); null otherwise, or without memory. The
// first call also unpacks the run table (spans stay null if that fails: the run bytes still work).
KEL_Sprite* copy16(const KEL_SpriteEntry* e) {
    KEL_Sprite* im = e->image;
    if (!im || im->format != 1 || im->pixels != e->pixels || im->palette != e->palette || !im->palette) return nullptr;
    if (im->pixels16 && im->version16 == im->version) return im;
    const size_t n = (size_t)im->width * (size_t)im->height;
    if (!im->pixels16) {
        im->pixels16 = static_cast<Color16*>(malloc(n * sizeof(Color16)));
        if (!im->pixels16) return nullptr;
        if (!im->opaque && im->runs && im->rowtab) make_spans(im);
    }
    const uint8_t* px = static_cast<const uint8_t*>(im->pixels);
    for (size_t i = 0; i < n; i++) im->pixels16[i] = im->palette[px[i]];
    im->version16 = im->version;
    return im;
}

// Opaque, unclipped, and the entry's frame laid out as the image's run table: the spans draw it.
bool draw_spans(const KEL_SpriteEntry* e, const KEL_Sprite* im, int32_t left, int32_t top) {
    if (!im->spans || e->opaque || e->alpha < 32 || e->w != im->width || e->framew != e->w || e->frameh != e->h)
        return false;
    const int32_t row0 = e->frame * e->h;
    if (e->frame < 0 || row0 + e->h > im->height) return false;
    // Wholly inside the window and the sprite limits: the clipping would keep every pixel (and
    // store these limits).
    const KEL_Rect& win = kel_truewindow[e->window & (KEL_NWINDOWS - 1)];
    if (left < win.x1 || top < win.y1 || left + e->w - 1 > win.x2 || top + e->h - 1 > win.y2) return false;
    if (e->lim.x1 > 0 || e->lim.y1 > 0 || e->lim.x2 < e->w - 1 || e->lim.y2 < e->h - 1) return false;
    kel_limits[0] = 0;
    kel_limits[1] = 0;
    kel_limits[2] = e->w;
    kel_limits[3] = e->h;
    KEL_Copy16bitSpans(im->pixels16, im->spans + im->rowspans[row0], im->spans + im->rowspans[row0 + e->h], row0, left,
                       top);
    return true;
}

void show_16bit(const KEL_SpriteEntry* e, const Color16* px, int32_t left, int32_t top) {
    if (e->flipx || e->flipy)
        KEL_Copy16bitToScreen(px, e->w, e->h, left, top, e->alpha, e->flipx, e->flipy);
    else if (e->opaque)
        KEL_Copy16bitFastCopy(px, e->w, e->h, left, top, e->alpha);
    else
        KEL_Copy16bitRLE(px, e->runs, e->rowtab + (size_t)e->frame * e->h, e->w, e->h, left, top, e->alpha);
}

void show_8bit(const KEL_SpriteEntry* e, size_t first, int32_t left, int32_t top) {
    const uint8_t* px = static_cast<const uint8_t*>(e->pixels) + first;
    if (e->flipx || e->flipy) {
        // Mirrored copies test each pixel for transparency: index 0 here, a colour key in 16 bits.
        KEL_Copy8bitToScreen(px, e->palette, e->w, e->h, left, top, e->alpha, e->flipx, e->flipy);
        return;
    }
    if (const KEL_Sprite* im = copy16(e)) {
        if (!draw_spans(e, im, left, top)) show_16bit(e, im->pixels16 + first, left, top);
        return;
    }
    if (e->opaque)
        KEL_Copy8bitFastCopy(px, e->palette, e->w, e->h, left, top, e->alpha);
    else
        KEL_Copy8bitRLE(px, e->palette, e->runs, e->rowtab + (size_t)e->frame * e->h, e->w, e->h, left, top,
                        e->alpha);
}

}  // namespace

void KEL_ShowSprite(int16_t id) {
    kel_cursprite = id;
    const KEL_SpriteEntry* e = kel_sprites[id];
    if (e->animon) KEL_UpdateSpriteAnim((uint16_t)id);
    kel_curwindow = e->window;
    int32_t left = e->x - (e->w >> 1);
    int32_t top = e->y - (e->h >> 1);
    if (e->zoom != 1024 || (e->angle & 511) != 0 || !e->pixels) return;
    size_t first = (size_t)e->frame * e->framew * e->frameh;
    if (e->format == 1)
        show_8bit(e, first, left, top);
    else if (e->format == 2)
        show_16bit(e, static_cast<const Color16*>(e->pixels) + first, left, top);
}

void KEL_DeleteSpriteImage(KEL_Sprite* image) {
    if (!image) return;
    free(image->pixels);
    free(image->palette);
    free(image->pixels16);
    free(image->spans);
    free(image->rowspans);
    if (!image->opaque) {
        free(image->runs);
        free(image->rowtab);
    }
    free(image);
}

void kel_cleanspritealloc() {
    for (int i = 0; i < kel_nsprite_alloc; i++) {
        KEL_DeleteSpriteImage(kel_sprite_alloc[i]);
        kel_sprite_alloc[i] = nullptr;
    }
    kel_nsprite_alloc = 0;
}
