// The heavy scene's frame: the fixture loaded as the load screen does (untimed), then frames of
// the real loop over it, timed and reported per frame. Every iteration starts from a fresh load of
// the same file and Box2D is deterministic, so every iteration must end in the world and picture
// that the same frames gave once, untimed, at set-up.
#include <benchmark/benchmark.h>

#include <chrono>

#include "heavy_scene.h"
#include "result_hash.h"
#include "stress_scene.h"

namespace {

enum { kHeavyFrames = 15 };

uint32_t WorldAndFrame() { return Bench_HashWorld() ^ Bench_HashFrame() * 31u; }

void frame_heavy(benchmark::State& state) {
    Heavy_LoadScene();
    if (!Bench_SetupHash(state, __func__, Bench_HashWorld())) return;
    Stress_RunFrames(kHeavyFrames);
    const uint32_t expected = WorldAndFrame();
    uint32_t produced = expected;
    for (auto _ : state) {
        Heavy_LoadScene();
        const auto t0 = std::chrono::steady_clock::now();
        Stress_RunFrames(kHeavyFrames);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                               kHeavyFrames);
        const uint32_t h = WorldAndFrame();
        if (h != expected) produced = h;  // a differing iteration is reported below
    }
    Bench_CheckResult(state, __func__, expected, produced);
}
// Each iteration is kHeavyFrames frames of a state that takes a good part of a second.
BENCHMARK(frame_heavy)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
