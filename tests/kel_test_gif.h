// Builds small GIF files in memory with giflib's encoder, for the engine's image tests.
#pragma once
#include <gif_lib.h>

#include <cstdint>
#include <vector>

struct TestRgb {
    uint8_t r, g, b;
};

struct TestGifImage {
    int left = 0, top = 0, w = 0, h = 0;
    bool interlace = false;
    std::vector<uint8_t> pixels;    // w x h indices, row-major in natural row order
    std::vector<TestRgb> localmap;  // empty = use the global map; size a power of two
    int delay = -1;                 // >= 0: a graphic control block with this delay before the image
};

namespace testgif {

inline int write_mem(GifFileType* f, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(f->UserData);
    out->insert(out->end(), data, data + n);
    return n;
}

inline ColorMapObject* make_map(const std::vector<TestRgb>& colours) {
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> c(colours.size());
    for (size_t i = 0; i < colours.size(); i++) c[i] = GifColorType{colours[i].r, colours[i].g, colours[i].b};
    return GifMakeMapObject((int)c.size(), c.data());
}

// Row order in which an interlaced image of height h is stored.
inline std::vector<int> interlaced_rows(int h) {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    std::vector<int> rows;
    for (int k = 0; k < 4; k++)
        for (int r = start[k]; r < h; r += step[k]) rows.push_back(r);
    return rows;
}

inline void put_control_block(GifFileType* f, int delay) {
    uint8_t gce[4] = {0, (uint8_t)(delay & 0xFF), (uint8_t)(delay >> 8), 0};
    EGifPutExtension(f, GRAPHICS_EXT_FUNC_CODE, 4, gce);
}

inline void put_image(GifFileType* f, const TestGifImage& im) {
    if (im.delay >= 0) put_control_block(f, im.delay);
    ColorMapObject* local = make_map(im.localmap);
    if (!local && f->Image.ColorMap) {  // the encoder drops an earlier image's map without freeing it
        GifFreeMapObject(f->Image.ColorMap);
        f->Image.ColorMap = nullptr;
    }
    EGifPutImageDesc(f, im.left, im.top, im.w, im.h, im.interlace, local);
    if (local) GifFreeMapObject(local);
    std::vector<int> rows;
    if (im.interlace) {
        rows = interlaced_rows(im.h);
    } else {
        for (int r = 0; r < im.h; r++) rows.push_back(r);
    }
    for (int r : rows) {
        std::vector<uint8_t> line(im.pixels.begin() + r * im.w, im.pixels.begin() + (r + 1) * im.w);
        EGifPutLine(f, line.data(), im.w);
    }
}

}  // namespace testgif

// A GIF89a of logical screen sw x sh with the given global map (may be empty) and images.
inline std::vector<uint8_t> MakeTestGif(int sw, int sh, const std::vector<TestRgb>& global,
                                        const std::vector<TestGifImage>& images) {
    std::vector<uint8_t> out;
    int err = 0;
    GifFileType* f = EGifOpen(&out, testgif::write_mem, &err);
    EGifSetGifVersion(f, true);
    ColorMapObject* gmap = testgif::make_map(global);
    EGifPutScreenDesc(f, sw, sh, 8, 0, gmap);
    if (gmap) GifFreeMapObject(gmap);
    for (const TestGifImage& im : images) testgif::put_image(f, im);
    EGifCloseFile(f, &err);
    return out;
}

// A palette of n colours (a power of two, at most 256), none of them magenta.
inline std::vector<TestRgb> TestPalette(int n) {
    std::vector<TestRgb> p((size_t)n);
    for (int i = 0; i < n; i++) p[(size_t)i] = TestRgb{(uint8_t)i, (uint8_t)(255 - i), 64};
    return p;
}
