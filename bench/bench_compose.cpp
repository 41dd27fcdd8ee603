// One full-screen refresh of a busy sandbox picture: the outlines of a full object table on
// vector layer 3 (the stress scene's 200 objects, piled, without its joints, as the last frame's
// update left them), the menu bar with its 20 sprites, and a button's description box with its
// title and text (as while a button is held). The stress scene with its 150 pin markers and 50
// bars is composed inside frame_stress. Only the compose runs in the loop; refilling layer 3 is
// the frame update's work and is measured in frame_stress. Next to it, a plain memcpy of the
// 240 x 320 frame gives the floor for moving the picture once. A compose redraws every pixel, so
// the picture after the loop must be the one the set-up composed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "GUI_Sprites.h"
#include "KELlib.h"
#include "result_hash.h"
#include "stress_scene.h"

namespace {

// The busy picture both compositors draw: the settled stress scene with the box tool's button
// held, composed once for the hash the loop's last picture must match; the frame is then cleared.
bool SetUpPicture(benchmark::State& state, const char* name, uint32_t* expected) {
    Stress_BuildScene(STRESS_SETTLE, false);
    Gui_SetActiveButton(21, 3);  // the box tool's button, as while it is held
    KEL_SetRefreshLimits(0, 0, 239, 319);
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    kel_whenrefresh(0, 1023);
    *expected = Bench_HashFrame();
    if (!Bench_SetupHash(state, name, *expected)) return false;
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    return true;
}

void compose_frame(benchmark::State& state) {
    uint32_t expected;
    if (!SetUpPicture(state, __func__, &expected)) return;
    for (auto _ : state) {
        kel_whenrefresh(0, 1023);
        benchmark::DoNotOptimize(kel_truebuffer[120 * 240 + 120]);
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, Bench_HashFrame());
    int sprites = 0;
    for (int id = 0; id < KEL_NSPRITES; id++) sprites += kel_sprites[id] && kel_sprites[id]->visible;
    state.counters["sprites"] = sprites;
}
BENCHMARK(compose_frame);

// The same picture by the tests' plain compositor (tests/test_kel_compose.cpp, the reference of
// RowsCoveredBySpritesNeedNoBackdrop): the backdrop filled by hand over the refresh limits, pixel
// by pixel, then the refresh without a backdrop of its own. The compose guard in scripts/bench is
// the ratio of the two, timed in the same run, so it follows the machine as the compose does.
void compose_reference(benchmark::State& state) {
    uint32_t expected;
    if (!SetUpPicture(state, __func__, &expected)) return;
    kel_backdrop = 0;
    for (auto _ : state) {
        const KEL_Rect& lim = kel_refreshlimits;
        for (int y = lim.y1 < 0 ? 0 : lim.y1; y <= lim.y2 && y < 320; y++)
            for (int x = lim.x1 < 0 ? 0 : lim.x1; x <= lim.x2 && x < 240; x++) kel_truebuffer[y * 240 + x] = kel_bgcolor;
        kel_whenrefresh(0, 1023);
        benchmark::DoNotOptimize(kel_truebuffer[120 * 240 + 120]);
        benchmark::ClobberMemory();
    }
    kel_backdrop = 1;
    Bench_CheckResult(state, __func__, expected, Bench_HashFrame());
}
BENCHMARK(compose_reference);

void memcpy_frame(benchmark::State& state) {
    std::vector<Color16> src(240 * 320);
    for (size_t i = 0; i < src.size(); i++) src[i] = (Color16)(i * 2654435761u >> 16);
    const uint32_t expected = Bench_Hash(src.data(), src.size() * sizeof(Color16));
    if (!Bench_SetupHash(state, __func__, expected)) return;
    memset(kel_truebuffer, 0, sizeof kel_truebuffer);
    for (auto _ : state) {
        memcpy(kel_truebuffer, src.data(), sizeof kel_truebuffer);
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, Bench_HashFrame());
}
BENCHMARK(memcpy_frame);

}  // namespace
