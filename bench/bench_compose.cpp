// One full-screen refresh of a frame like the sandbox's busiest: 200 body outlines on vector layer
// 3 (emptied and refilled every frame, as the main loop does), a 240 x 48 opaque menu bar, 20
// run-length sprites with transparent corners, and the description box on layer 2. Next to it, a
// plain memcpy of the 240 x 320 frame gives the floor for moving the picture once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "KELlib.h"

namespace {

// An 8-bit sprite image with a run table: a disc of palette colours, index 0 outside it.
struct DiscImage {
    std::vector<uint8_t> px;
    std::vector<uint8_t> runs;
    std::vector<uint16_t> rowtab;
    Color16 pal[256];
    KEL_Sprite img{};

    explicit DiscImage(int size) : px((size_t)size * size) {
        for (int i = 0; i < 256; i++) pal[i] = (Color16)(i * 257);
        const int r = size / 2;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) {
                int dx = x - r, dy = y - r;
                px[(size_t)y * size + x] = dx * dx + dy * dy < r * r ? (uint8_t)(1 + (x + y) % 200) : 0;
            }
        for (int y = 0; y < size; y++) encode_row(&px[(size_t)y * size], size);
        for (int i = 0; i < 4; i++) runs.push_back(255);
        img.pixels = px.data();
        img.palette = pal;
        img.rowtab = rowtab.data();
        img.runs = runs.data();
        img.format = 1;
        img.opaque = 0;
        img.width = img.height = size;
    }
    void encode_row(const uint8_t* row, int w) {
        rowtab.push_back((uint16_t)runs.size());
        int i = 0;
        auto count = [&](bool visible) {
            uint8_t n = 0;
            while (i < w && (row[i] != 0) == visible) n++, i++;
            runs.push_back(n);
        };
        count(false);
        while (i < w) {
            count(true);
            if (i < w) count(false);
        }
    }
};

struct MenuImage {
    std::vector<uint8_t> px = std::vector<uint8_t>(240 * 48);
    Color16 pal[256];
    KEL_Sprite img{};
    MenuImage() {
        for (int i = 0; i < 256; i++) pal[i] = (Color16)(0x2104 + i);
        for (size_t i = 0; i < px.size(); i++) px[i] = (uint8_t)(i % 251);
        img.pixels = px.data();
        img.palette = pal;
        img.format = 1;
        img.opaque = 1;
        img.width = 240;
        img.height = 48;
    }
};

// Rotated box outlines, as the per-frame update draws them: four lines per body.
void add_outlines(int frame) {
    KEL_ResetVecto(3);
    for (int i = 0; i < 200; i++) {
        int cx = 15 + (i * 37) % 210, cy = 20 + (i * 53 + frame) % 230;
        int a = (i * 29 + frame * 3) & 511, hw = 4 + i % 12, hh = 3 + i % 9;
        int c = KEL_SIN[(a + 128) & 511], s = KEL_SIN[a];
        int px[4], py[4];
        const int sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
        for (int k = 0; k < 4; k++) {
            px[k] = cx + (sx[k] * hw * c - sy[k] * hh * s) / 256;
            py[k] = cy + (sx[k] * hw * s + sy[k] * hh * c) / 256;
        }
        for (int k = 0; k < 4; k++) KEL_VectoAddLine(3, px[k], py[k], px[(k + 1) & 3], py[(k + 1) & 3], 0xF800, 32);
    }
}

struct Scene {
    DiscImage disc{24};
    MenuImage menu;
    Scene() {
        HEIGHT = 320;
        KEL_Init();
        KEL_LoadVectoBg(3);
        KEL_LoadVectoBg(2);
        KEL_SetWindowLimits(1, 0, 0, 239, 271);
        kel_bg[2].window = 1;
        KEL_VectoAddRectangle(2, 20, 180, 220, 260, 1, 0xFFFF, 0x2104, 24);
        KEL_CreateSprite(600, &menu.img, 240, 48, 120, 296)->prio = 3;
        for (int i = 0; i < 20; i++) KEL_CreateSprite(700 + i, &disc.img, 24, 24, 16 + (i % 8) * 30, 40 + (i / 8) * 90);
        KEL_SetRefreshLimits(0, 0, 239, 319);
    }
};

void compose_frame(benchmark::State& state) {
    static Scene scene;
    int frame = 0;
    for (auto _ : state) {
        add_outlines(frame++);
        kel_whenrefresh(0, 1023);
        benchmark::DoNotOptimize(kel_truebuffer[120 * 240 + 120]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(compose_frame);

void memcpy_frame(benchmark::State& state) {
    static std::vector<Color16> src(240 * 320, 0x1234);
    for (auto _ : state) {
        memcpy(kel_truebuffer, src.data(), sizeof kel_truebuffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(memcpy_frame);

}  // namespace
