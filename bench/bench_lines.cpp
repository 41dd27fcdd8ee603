// 1000 fixed pseudo-random anti-aliased lines across the screen: DrawWuLine into the frame
// buffer next to two peers drawing the same lines 1 pixel wide onto an RGB565 picture of the
// same size: SDL2_gfx's aalineRGBA through a software renderer, and Cairo stroking each line
// (anti-aliased, end points at pixel centres) on a CAIRO_FORMAT_RGB16_565 image surface. Blended
// pixels accumulate, so every pass starts from a cleared picture (a memset, the same for all
// three); the picture after the loop must then be the one the set-up drew.
#include <SDL.h>
#include <SDL2_gfxPrimitives.h>
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <vector>

#include "KELlib.h"
#include "result_hash.h"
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

uint8_t Red(Color16 c) { return (uint8_t)(((c >> 11) & 31) << 3); }
uint8_t Green(Color16 c) { return (uint8_t)(((c >> 5) & 63) << 2); }
uint8_t Blue(Color16 c) { return (uint8_t)((c & 31) << 3); }

void DrawOurs() {
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    for (const Line& l : Lines()) DrawWuLine(l.x0, l.y0, l.x1, l.y1, l.c);
}

void wu_lines(benchmark::State& state) {
    Stress_InitSandbox();
    KEL_SetRefreshLimits(0, 0, 239, 319);
    kel_whenrefresh(0, 1023);  // the full-screen window
    kel_curwindow = 0;
    DrawOurs();
    const uint32_t expected = Bench_HashFrame();
    if (!Bench_SetupHash(state, __func__, expected)) return;
    for (auto _ : state) {
        DrawOurs();
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, Bench_HashFrame());
}
BENCHMARK(wu_lines);

void sdl2gfx_aalines(benchmark::State& state) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 240, 320, 16, SDL_PIXELFORMAT_RGB565);
    SDL_Renderer* r = screen ? SDL_CreateSoftwareRenderer(screen) : nullptr;
    if (!r) {
        state.SkipWithError("no SDL software renderer");
        SDL_FreeSurface(screen);
        return;
    }
    auto draw = [&] {
        memset(screen->pixels, 0, (size_t)screen->pitch * 320);
        for (const Line& l : Lines()) aalineRGBA(r, l.x0, l.y0, l.x1, l.y1, Red(l.c), Green(l.c), Blue(l.c), 255);
    };
    auto hash = [&] { return Bench_Hash(screen->pixels, (size_t)screen->pitch * 320); };
    draw();
    const uint32_t expected = hash();
    if (Bench_SetupHash(state, __func__, expected)) {
        for (auto _ : state) {
            draw();
            benchmark::ClobberMemory();
        }
        Bench_CheckResult(state, __func__, expected, hash());
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(screen);
}
BENCHMARK(sdl2gfx_aalines);

void cairo_lines(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB16_565, 240, 320);
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        state.SkipWithError("no Cairo image surface");
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, 1.0);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const size_t bytes = (size_t)cairo_image_surface_get_stride(surface) * 320;
    auto draw = [&] {
        cairo_surface_flush(surface);
        memset(pixels, 0, bytes);
        cairo_surface_mark_dirty(surface);
        for (const Line& l : Lines()) {
            cairo_set_source_rgb(cr, Red(l.c) / 255.0, Green(l.c) / 255.0, Blue(l.c) / 255.0);
            cairo_move_to(cr, l.x0 + 0.5, l.y0 + 0.5);
            cairo_line_to(cr, l.x1 + 0.5, l.y1 + 0.5);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
    };
    draw();
    const uint32_t expected = Bench_Hash(pixels, bytes);
    if (Bench_SetupHash(state, __func__, expected)) {
        for (auto _ : state) {
            draw();
            benchmark::ClobberMemory();
        }
        Bench_CheckResult(state, __func__, expected, Bench_Hash(pixels, bytes));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(cairo_lines);

}  // namespace
