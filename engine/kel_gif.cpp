// GIF decoding over giflib, read from memory, into 8-bit indices or 16-bit pixels.
#include "kel_gif.h"

#include <gif_lib.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "kel_assets.h"
#include "kel_bg.h"
#include "kel_buffer.h"

uint8_t GifBits;
Color16 kel_gif_pal[256];
unsigned char LineBuf[2048];
KEL_GifInfoType KEL_GifInfo;
const int16_t InterlacedOffset[4] = {0, 4, 2, 1};
const int16_t InterlacedJumps[4] = {8, 8, 4, 2};

namespace {

// Where readFunc reads: the GIF data, its length (SIZE_MAX when unknown) and the read position.
struct GifSource {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

// The destination of one decode.
struct GifTarget {
    unsigned char* dst;
    Color16* pal;  // palette target
    int32_t pitch, w, h;
    bool bits16;
};

void convert_map(const ColorMapObject* map, Color16* pal) {
    if (!map || !map->Colors || !pal) return;
    int n = map->ColorCount;
    if (n > 256) n = 256;
    for (int i = n - 1; i >= 0; i--) {
        const GifColorType& c = map->Colors[i];
        pal[i] = kel_rgb565(c.Red, c.Green, c.Blue);
    }
}

// Places one decoded row of width w at (left, row) in the target, clipped to its rectangle.
void put_row(const GifTarget& t, const unsigned char* line, int32_t left, int32_t row, int32_t w) {
    if (row < 0 || row >= t.h || left >= t.w) return;
    int32_t n = w < t.w - left ? w : t.w - left;
    size_t off = (size_t)row * (size_t)t.pitch + (size_t)left;
    if (t.bits16) {
        Color16* d = reinterpret_cast<Color16*>(t.dst) + off;
        for (int32_t i = 0; i < n; i++) d[i] = kel_gif_pal[line[i]];
    } else {
        memcpy(t.dst + off, line, (size_t)n);
    }
}

// Reads one image row and stores it. An 8-bit row that lies wholly inside the target is decoded
// straight into it; any other row goes through a line buffer.
bool read_row(GifFileType* gif, const GifTarget& t, int32_t left, int32_t row, int32_t w,
              std::vector<unsigned char>& wide) {
    bool inside = row < t.h && left + w <= t.w;
    if (!t.bits16 && inside) {
        unsigned char* d = t.dst + (size_t)row * (size_t)t.pitch + (size_t)left;
        return DGifGetLine(gif, d, w) == GIF_OK;
    }
    unsigned char* line = LineBuf;
    if (w > (int32_t)sizeof LineBuf) {
        wide.resize((size_t)w);
        line = wide.data();
    }
    if (DGifGetLine(gif, line, w) != GIF_OK) return false;
    put_row(t, line, left, row, w);
    return true;
}

// Copies the rows of the image just described; false when the stream fails.
bool read_image(GifFileType* gif, const GifTarget& t) {
    const GifImageDesc& d = gif->Image;
    int32_t left = d.Left, top = d.Top, w = d.Width, h = d.Height;
    if (w <= 0 || h <= 0) return false;  // nothing to place, and its data cannot be skipped
    std::vector<unsigned char> wide;
    if (!d.Interlace) {
        for (int32_t r = 0; r < h; r++)
            if (!read_row(gif, t, left, top + r, w, wide)) return false;
        return true;
    }
    for (int k = 0; k < 4; k++)
        for (int32_t r = InterlacedOffset[k]; r < h; r += InterlacedJumps[k])
            if (!read_row(gif, t, left, top + r, w, wide)) return false;
    return true;
}

// Counts a graphic control block. Frame pacing for delayed frames is not done: every image is decoded.
void note_control_block() {
    KEL_GifInfo.counter++;
    if (KEL_GifInfo.counter > KEL_GifInfo.last_frame) KEL_GifInfo.state = 0;
}

// Skips the rest of an extension; false when the stream fails.
bool read_extension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE) note_control_block();
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

void decode(const unsigned char* data, size_t size, const GifTarget& t) {
    KEL_GifInfo.state = 1;
    KEL_GifInfo.speed = 1.0f;
    KEL_GifInfo.counter = 0;
    GifBits = t.bits16 ? 1 : 0;
    if (!data || size == 0 || !t.dst || t.pitch <= 0 || t.w <= 0 || t.h <= 0) return;
    GifSource src = {data, size, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&src, readFunc, &err);
    if (!gif) return;
    bool ok = true;
    while (ok) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == TERMINATE_RECORD_TYPE) break;
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            convert_map(gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap, t.pal);
            ok = read_image(gif, t);
        } else if (type == EXTENSION_RECORD_TYPE) {
            ok = read_extension(gif);
        }
    }
    DGifCloseFile(gif, &err);
}

size_t source_size(uint32_t size) {
    return size == KEL_GIF_UNBOUNDED ? SIZE_MAX : (size_t)size;
}

bool is_gif_header(const unsigned char* gif) {
    return memcmp(gif, "GIF87a", 6) == 0 || memcmp(gif, "GIF89a", 6) == 0;
}

}  // namespace

int readFunc(GifFileType* file, unsigned char* buf, int n) {
    GifSource* src = static_cast<GifSource*>(file->UserData);
    if (n <= 0) return 0;
    size_t left = src->size - src->pos;
    size_t k = (size_t)n < left ? (size_t)n : left;
    memcpy(buf, src->data + src->pos, k);
    src->pos += k;
    return (int)k;
}

int DecodeGifEx(const unsigned char* gif, uint32_t size, unsigned char* dst, unsigned short* pal,
                unsigned char bits16, short pitch, int32_t dstw, int32_t dsth) {
    GifTarget t = {dst, bits16 ? kel_gif_pal : pal, pitch, dstw < pitch ? dstw : pitch, dsth, bits16 != 0};
    decode(gif, source_size(size), t);
    return 0;
}

bool KEL_GifScreenSize(const unsigned char* gif, uint32_t size, int32_t* w, int32_t* h) {
    if (!gif || size < 10 || !is_gif_header(gif)) return false;
    *w = gif[6] | (gif[7] << 8);
    *h = gif[8] | (gif[9] << 8);
    return *w > 0 && *h > 0;
}

uint32_t kel_gifdatasize(const void* gif) {
    uint32_t size = KEL_AssetSize(gif);
    return size ? size : KEL_GIF_UNBOUNDED;
}

int DecodeGif(const unsigned char* gif, unsigned char* dst, unsigned short* pal, unsigned char bits16, short pitch) {
    uint32_t size = kel_gifdatasize(gif);
    int32_t w = 0, h = 0;
    if (!KEL_GifScreenSize(gif, size, &w, &h)) h = 0;
    return DecodeGifEx(gif, size, dst, pal, bits16, pitch, pitch, h);
}

namespace {

// Logical screen size when it can be made a background of 16-bit width and height.
bool bg_size(const void* gif, uint32_t size, int32_t* w, int32_t* h) {
    const unsigned char* g = static_cast<const unsigned char*>(gif);
    return KEL_GifScreenSize(g, size, w, h) && *w <= KEL_GIF_MAXSIDE && *h <= KEL_GIF_MAXSIDE;
}

// The slot really holds a bitmap of the wanted size and format (a loader that could not get
// memory keeps the old content, which must not be decoded into).
bool bg_ready(unsigned char bg, int32_t w, int32_t h, uint8_t format) {
    const KEL_Bg& b = kel_bg[bg];
    return b.used && b.kind == 3 && b.format == format && b.pixels && b.width == w && b.height == h;
}

}  // namespace

void KEL_BgLoadGif16bitEx(unsigned char bg, const void* gif, uint32_t size) {
    int32_t w = 0, h = 0;
    if (!bg_size(gif, size, &w, &h)) return;
    KEL_BgLoadBitmap(bg, (int16_t)w, (int16_t)h, 1);
    if (!bg_ready(bg, w, h, 2)) return;
    GifTarget t = {static_cast<unsigned char*>(kel_bg[bg].pixels), kel_gif_pal, w, w, h, true};
    decode(static_cast<const unsigned char*>(gif), source_size(size), t);
    kel_bg[bg].opaque = kel_transpindex(kel_gif_pal) >= 0 ? 0 : 1;
}

void KEL_BgLoadGifEx(unsigned char bg, const void* gif, uint32_t size) {
    int32_t w = 0, h = 0;
    if (!bg_size(gif, size, &w, &h)) return;
    KEL_BgLoad8bitBitmap(bg, (int16_t)w, (int16_t)h, 1);
    if (!bg_ready(bg, w, h, 1) || !kel_bg[bg].palette) return;
    GifTarget t = {static_cast<unsigned char*>(kel_bg[bg].pixels), kel_bg[bg].palette, w, w, h, false};
    decode(static_cast<const unsigned char*>(gif), source_size(size), t);
    kel_bg[bg].opaque = kel_bg[bg].palette && kel_transpindex(kel_bg[bg].palette) >= 0 ? 0 : 1;
}

void KEL_BgLoadGif16bit(unsigned char bg, const void* gif) {
    KEL_BgLoadGif16bitEx(bg, gif, kel_gifdatasize(gif));
}

void KEL_BgLoadGif(unsigned char bg, const void* gif) {
    KEL_BgLoadGifEx(bg, gif, kel_gifdatasize(gif));
}
