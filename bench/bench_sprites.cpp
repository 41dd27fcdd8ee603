// The menu's run-length sprites drawn by our sprite routine (KEL_ShowSprite: clipping and the
// 8-bit RLE copy) next to SDL2's own software blitter: the same images converted to RGB565
// surfaces with magenta as an RLE-accelerated colour key, blitted with SDL_BlitSurface onto an
// RGB565 240 x 320 surface at the same positions. Each benchmark builds the menu afresh (a new
// world and menu, full-screen windows) every time it starts; both pictures are compared then, and
// each benchmark's picture after its loop must hash as the set-up's (the sprites are plain copies,
// so drawing them again changes nothing).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "KELlib.h"
#include "result_hash.h"
#include "stress_scene.h"
#include "slots.h"

namespace {

struct Peer {
    int16_t id;
    SDL_Surface* surface;
    SDL_Rect at;
};

// The visible menu sprites (ids below the pin markers, and the quit button) drawn by the RLE
// copy, in id order.
std::vector<int16_t> RleMenuSprites() {
    std::vector<int16_t> ids;
    for (int id = 0; id < KEL_NSPRITES; id++) {
        if (id >= SPR_PIN_FIRST && id != SPR_QUIT) continue;
        const KEL_SpriteEntry* e = kel_sprites[id];
        if (e && e->visible && e->format == 1 && !e->opaque && !e->flipx && !e->flipy && e->pixels) ids.push_back((int16_t)id);
    }
    return ids;
}

// The sprite's current frame as an RGB565 surface, transparent pixels magenta.
SDL_Surface* FrameSurface(const KEL_SpriteEntry* e) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, e->w, e->h, 16, SDL_PIXELFORMAT_RGB565);
    const uint8_t* px = static_cast<const uint8_t*>(e->pixels) + (size_t)e->frame * e->framew * e->frameh;
    for (int y = 0; y < e->h; y++) {
        Uint16* row = (Uint16*)((Uint8*)s->pixels + y * s->pitch);
        for (int x = 0; x < e->w; x++) {
            const uint8_t i = px[y * e->w + x];
            row[x] = i ? e->palette[i] : kel_transpcolor;
        }
    }
    SDL_SetColorKey(s, SDL_TRUE, kel_transpcolor);
    SDL_SetSurfaceRLE(s, 1);
    return s;
}

struct SpriteScene {
    std::vector<int16_t> ids;
    std::vector<Peer> peers;
    SDL_Surface* screen = nullptr;
    bool same = false;

    SpriteScene() {
        Stress_BuildScene(0, false);  // a fresh world and menu, as the program starts
        KEL_SetRefreshLimits(0, 0, 239, 319);
        kel_whenrefresh(0, 1023);  // windows and sprite frames as a full refresh leaves them
        ids = RleMenuSprites();
        screen = SDL_CreateRGBSurfaceWithFormat(0, 240, 320, 16, SDL_PIXELFORMAT_RGB565);
        for (int16_t id : ids) {
            const KEL_SpriteEntry* e = kel_sprites[id];
            peers.push_back({id, FrameSurface(e), SDL_Rect{e->x - (e->w >> 1), e->y - (e->h >> 1), e->w, e->h}});
        }
        same = Compare();
    }
    ~SpriteScene() {
        for (Peer& p : peers) SDL_FreeSurface(p.surface);
        SDL_FreeSurface(screen);
    }
    void DrawOurs() {
        for (int16_t id : ids) KEL_ShowSprite(id);
    }
    void DrawPeer() {
        for (Peer& p : peers) {
            SDL_Rect at = p.at;  // SDL writes the clipped rectangle back
            SDL_BlitSurface(p.surface, nullptr, screen, &at);
        }
    }
    uint32_t HashPeer() const { return Bench_Hash(screen->pixels, (size_t)screen->pitch * 320); }
    // Both onto black: the same pixels everywhere? Leaves both pictures drawn.
    bool Compare() {
        memset(kel_truebuffer, 0, sizeof kel_truebuffer);
        SDL_FillRect(screen, nullptr, 0);
        DrawOurs();
        DrawPeer();
        for (int y = 0; y < 320; y++)
            if (memcmp((Uint8*)screen->pixels + y * screen->pitch, kel_truebuffer + y * 240, 480) != 0) return false;
        return true;
    }
};

void sprite_rle(benchmark::State& state) {
    SpriteScene s;
    if (!s.same) {
        state.SkipWithError("our sprites and SDL's blit differ");
        return;
    }
    const uint32_t expected = Bench_HashFrame();
    if (!Bench_SetupHash(state, __func__, expected)) return;
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    for (auto _ : state) {
        s.DrawOurs();
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, Bench_HashFrame());
    state.counters["sprites"] = (double)s.ids.size();
}
BENCHMARK(sprite_rle);

void sdl_rle_blit(benchmark::State& state) {
    SpriteScene s;
    if (!s.same) {
        state.SkipWithError("our sprites and SDL's blit differ");
        return;
    }
    const uint32_t expected = s.HashPeer();
    if (!Bench_SetupHash(state, __func__, expected)) return;
    SDL_FillRect(s.screen, nullptr, 0);
    for (auto _ : state) {
        s.DrawPeer();
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, s.HashPeer());
    state.counters["sprites"] = (double)s.peers.size();
}
BENCHMARK(sdl_rle_blit);

}  // namespace
