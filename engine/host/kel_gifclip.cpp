// The clip's GIF encoder: one palette fixed at the first frame, each later frame cropped to the
// rectangle that changed with its unchanged pixels transparent, LZW by giflib into memory blocks.
#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KELlib.h"
#include "kel_clip.h"

namespace {

enum { BLOCK = 256 << 10, NOINDEX = 0xFFFF };

// Colour c widened to 8 bits a channel as the PNG writer does, so the clip's colours are the
// screenshot's.
void widen(Color16 c, uint8_t* rgb) {
    const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (uint8_t)((r << 3) | (r >> 2));
    rgb[1] = (uint8_t)((g << 2) | (g >> 4));
    rgb[2] = (uint8_t)((b << 3) | (b >> 2));
}

}  // namespace

struct KEL_GifEncoder {
    int32_t w, h;
    GifFileType* gif;
    int failed;
    // The file so far: full blocks of BLOCK bytes, the last one filled to `used`.
    std::vector<uint8_t*> blocks;
    size_t used;
    std::vector<KEL_FileChunk> chunks;
    // The palette: ncolours exact entries, then the transparent index.
    uint8_t palette[256][3];
    int ncolours, transparent;
    uint16_t* lut;       // palette index by colour, NOINDEX until first asked
    uint32_t* art;       // colour counts of the art, until the palette is made
    std::vector<uint16_t> prefer;  // colours ranked before the art's
    uint8_t* frame;      // this frame's indices, w x h
    uint8_t* last;       // the last frame's
    uint8_t* line;       // one row being written
    uint32_t frames;
};

static int putbytes(GifFileType* gif, const GifByteType* data, int len) {
    KEL_GifEncoder* e = (KEL_GifEncoder*)gif->UserData;
    int left = len;
    while (left > 0) {
        if (e->blocks.empty() || e->used == BLOCK) {
            uint8_t* b = (uint8_t*)malloc(BLOCK);
            if (!b) return 0;
            e->blocks.push_back(b);
            e->used = 0;
        }
        const size_t n = std::min((size_t)left, (size_t)BLOCK - e->used);
        memcpy(e->blocks.back() + e->used, data, n);
        e->used += n;
        data += n;
        left -= (int)n;
    }
    return len;
}

KEL_GifEncoder* kel_gif_begin(int32_t w, int32_t h, const uint32_t* art, const Color16* prefer, int n) {
    if (!((w == 240 && h == 320) || (w == 320 && h == 240))) return nullptr;
    KEL_GifEncoder* e = new KEL_GifEncoder();
    e->w = w;
    e->h = h;
    e->lut = (uint16_t*)malloc(65536 * sizeof(uint16_t));
    e->art = (uint32_t*)calloc(65536, sizeof(uint32_t));
    e->frame = (uint8_t*)malloc((size_t)w * h);
    e->last = (uint8_t*)malloc((size_t)w * h);
    e->line = (uint8_t*)malloc((size_t)w);
    int err = 0;
    e->gif = EGifOpen(e, putbytes, &err);
    if (!e->lut || !e->art || !e->frame || !e->last || !e->line || !e->gif) {
        kel_gif_free(e);
        return nullptr;
    }
    if (art) memcpy(e->art, art, 65536 * sizeof(uint32_t));
    if (prefer) e->prefer.assign(prefer, prefer + n);
    for (int c = 0; c < 65536; c++) e->lut[c] = NOINDEX;
    EGifSetGifVersion(e->gif, true);
    return e;
}

void kel_gif_free(KEL_GifEncoder* e) {
    if (!e) return;
    if (e->gif) EGifCloseFile(e->gif, nullptr);
    for (uint8_t* b : e->blocks) free(b);
    free(e->lut);
    free(e->art);
    free(e->frame);
    free(e->last);
    free(e->line);
    delete e;
}

int kel_gif_index(KEL_GifEncoder* e, Color16 c) {
    uint16_t& slot = e->lut[c];
    if (slot != NOINDEX) return slot;
    uint8_t rgb[3];
    widen(c, rgb);
    int best = 0;
    int32_t bestd = INT32_MAX;
    for (int k = 0; k < e->ncolours; k++) {
        const int32_t dr = rgb[0] - e->palette[k][0], dg = rgb[1] - e->palette[k][1], db = rgb[2] - e->palette[k][2];
        const int32_t d = dr * dr + dg * dg + db * db;
        if (d < bestd) {
            bestd = d;
            best = k;
        }
    }
    slot = (uint16_t)best;
    return best;
}

// The palette from the first frame: its colours first (the most used first), then the preferred
// colours it does not show (in their order) and the art's (the most used first) taking turns, as
// many as 255 entries hold; the entry after the last is the transparent index. The file's header
// goes out with it.
static int makepalette(KEL_GifEncoder* e, const Color16* frame) {
    std::vector<uint32_t> shown(65536, 0);
    for (int32_t i = 0; i < KEL_SCREEN_W * KEL_SCREEN_H; i++) shown[frame[i]]++;
    std::vector<uint16_t> order, art;
    std::vector<uint8_t> taken(65536, 0);
    for (int c = 0; c < 65536; c++)
        if (shown[c]) order.push_back((uint16_t)c), taken[c] = 1;
    std::stable_sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return shown[a] > shown[b]; });
    for (int c = 0; c < 65536; c++)
        if (e->art[c] && !taken[c]) art.push_back((uint16_t)c);
    std::stable_sort(art.begin(), art.end(), [&](uint16_t a, uint16_t b) { return e->art[a] > e->art[b]; });
    for (size_t p = 0, a = 0; order.size() < 255 && (p < e->prefer.size() || a < art.size());) {
        for (; p < e->prefer.size(); p++)
            if (!taken[e->prefer[p]]) {
                taken[e->prefer[p]] = 1;
                order.push_back(e->prefer[p++]);
                break;
            }
        for (; a < art.size(); a++)
            if (!taken[art[a]]) {
                taken[art[a]] = 1;
                order.push_back(art[a++]);
                break;
            }
    }
    e->ncolours = (int)std::min(order.size(), (size_t)255);
    for (int k = 0; k < e->ncolours; k++) {
        widen(order[k], e->palette[k]);
        e->lut[order[k]] = (uint16_t)k;
    }
    free(e->art);
    e->art = nullptr;
    e->transparent = e->ncolours;
    int bits = 1;
    while ((1 << bits) < e->ncolours + 1) bits++;
    GifColorType colours[256];
    memset(colours, 0, sizeof colours);
    for (int k = 0; k < e->ncolours; k++) colours[k] = {e->palette[k][0], e->palette[k][1], e->palette[k][2]};
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours);
    if (!map) return 0;
    const int ok = EGifPutScreenDesc(e->gif, e->w, e->h, 8, 0, map) == GIF_OK;
    GifFreeMapObject(map);
    if (!ok) return 0;
    // Loops for ever (NETSCAPE2.0, repeat count 0).
    static const GifByteType loop[3] = {1, 0, 0};
    return EGifPutExtensionLeader(e->gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(e->gif, 11, "NETSCAPE2.0") == GIF_OK &&
           EGifPutExtensionBlock(e->gif, 3, loop) == GIF_OK && EGifPutExtensionTrailer(e->gif) == GIF_OK;
}

// This frame's indices: the frame buffer as it is, or turned as the turned layout shows it.
static void mapframe(KEL_GifEncoder* e, const Color16* src) {
    uint8_t* out = e->frame;
    if (e->w == KEL_SCREEN_W) {
        for (int32_t i = 0; i < KEL_SCREEN_W * KEL_SCREEN_H; i++) out[i] = (uint8_t)kel_gif_index(e, src[i]);
        return;
    }
    for (int32_t y = 0; y < KEL_SCREEN_H; y++)
        for (int32_t x = 0; x < KEL_SCREEN_W; x++)
            out[(KEL_SCREEN_W - 1 - x) * KEL_SCREEN_H + y] = (uint8_t)kel_gif_index(e, src[y * KEL_SCREEN_W + x]);
}

int kel_gif_frame(KEL_GifEncoder* e, const Color16* frame, uint16_t delay) {
    if (e->failed) return 0;
    if (e->frames == 0 && !makepalette(e, frame)) return e->failed = 1, 0;
    mapframe(e, frame);
    // The rectangle that changed since the last frame; the first frame is whole.
    int32_t x1 = 0, y1 = 0, x2 = e->w - 1, y2 = e->h - 1;
    if (e->frames > 0) {
        x1 = e->w, y1 = e->h, x2 = -1, y2 = -1;
        for (int32_t y = 0; y < e->h; y++) {
            const uint8_t* a = e->frame + (size_t)y * e->w;
            const uint8_t* b = e->last + (size_t)y * e->w;
            if (!memcmp(a, b, (size_t)e->w)) continue;
            int32_t l = 0, r = e->w - 1;
            while (a[l] == b[l]) l++;
            while (a[r] == b[r]) r--;
            x1 = std::min(x1, l), x2 = std::max(x2, r);
            y1 = std::min(y1, y), y2 = y;
        }
        if (x2 < 0) x1 = y1 = x2 = y2 = 0;  // nothing changed: one transparent pixel
    }
    GraphicsControlBlock gcb = {DISPOSE_DO_NOT, false, delay, e->frames > 0 ? e->transparent : NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    const int32_t w = x2 - x1 + 1;
    bool ok = EGifPutExtension(e->gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
              EGifPutImageDesc(e->gif, x1, y1, w, y2 - y1 + 1, false, nullptr) == GIF_OK;
    for (int32_t y = y1; ok && y <= y2; y++) {
        const uint8_t* a = e->frame + (size_t)y * e->w + x1;
        const uint8_t* b = e->last + (size_t)y * e->w + x1;
        if (e->frames == 0) {
            memcpy(e->line, a, (size_t)w);
        } else {
            for (int32_t x = 0; x < w; x++) e->line[x] = a[x] == b[x] ? (uint8_t)e->transparent : a[x];
        }
        ok = EGifPutLine(e->gif, e->line, w) == GIF_OK;
    }
    if (!ok) return e->failed = 1, 0;
    std::swap(e->frame, e->last);
    e->frames++;
    return 1;
}

int kel_gif_finish(KEL_GifEncoder* e, const KEL_FileChunk** chunks, int* count, size_t* bytes) {
    if (e->failed || e->frames == 0) return 0;
    int err = 0;
    const int ok = EGifCloseFile(e->gif, &err) == GIF_OK;  // writes the trailer
    e->gif = nullptr;
    if (!ok) return e->failed = 1, 0;
    e->chunks.clear();
    *bytes = 0;
    for (size_t k = 0; k < e->blocks.size(); k++) {
        const size_t n = k + 1 == e->blocks.size() ? e->used : (size_t)BLOCK;
        e->chunks.push_back({e->blocks[k], n});
        *bytes += n;
    }
    *chunks = e->chunks.data();
    *count = (int)e->chunks.size();
    return 1;
}
