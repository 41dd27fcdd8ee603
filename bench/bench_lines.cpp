// 1000 fixed pseudo-random anti-aliased lines across the screen: DrawWuLine into the frame
// buffer next to SDL2_gfx's aalineRGBA through a software renderer on an RGB565 surface.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "KELlib.h"
#include "stress_scene.h"

namespace {

struct Line {
    int16_t x0, y0, x1, y1;
    Color16 c;
};

const std::vector<Line>& Lines() {
    static std::vector<Line> lines = [] {
        std::vector<Line> v;
        uint32_t seed = 12345;
        auto next = [&](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < 1000; i++) {
            Line l;
            l.x0 = (int16_t)next(240);
            l.y0 = (int16_t)next(320);
            l.x1 = (int16_t)next(240);
            l.y1 = (int16_t)next(320);
            l.c = (Color16)next(65536);
            if (l.c == kel_transpcolor) l.c = 0xFFFF;
            v.push_back(l);
        }
        return v;
    }();
    return lines;
}

void wu_lines(benchmark::State& state) {
    Stress_InitSandbox();
    KEL_SetRefreshLimits(0, 0, 239, 319);
    kel_whenrefresh(0, 1023);  // the full-screen window
    kel_curwindow = 0;
    const std::vector<Line>& lines = Lines();
    for (auto _ : state) {
        for (const Line& l : lines) DrawWuLine(l.x0, l.y0, l.x1, l.y1, l.c);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(wu_lines);

void sdl2gfx_aalines(benchmark::State& state) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 240, 320, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(screen);
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        return;
    }
    const std::vector<Line>& lines = Lines();
    for (auto _ : state) {
        for (const Line& l : lines) {
            const Uint8 red = (Uint8)(((l.c >> 11) & 31) << 3), green = (Uint8)(((l.c >> 5) & 63) << 2),
                        blue = (Uint8)((l.c & 31) << 3);
            aalineRGBA(r, l.x0, l.y0, l.x1, l.y1, red, green, blue, 255);
        }
        benchmark::ClobberMemory();
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
}
BENCHMARK(sdl2gfx_aalines);

}  // namespace
