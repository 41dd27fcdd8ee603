// One whole frame of the real loop (RunFrame: menu, dispatch, gravity, step, UpdateAll, compose,
// pacing and presentation on the headless shell) over the stress scene, next to b2World::Step
// alone in the very same frames: the link wraps b2World::Step (-Wl,--wrap) with a clock, so the
// step's share is measured on exactly the states the frame went through. Also the heap
// allocations per steady-state frame, from the counting allocator. The loop runs a fixed number of
// frames, so the set-up can run them once untimed on a scene built the same way: the world and the
// picture after the timed frames must hash the same.
#include <benchmark/benchmark.h>

#include <chrono>

#include "alloc_count.h"
#include "Boxes.h"
#include "main.h"
#include "result_hash.h"
#include "stress_scene.h"

namespace {
uint64_t g_step_ns;
uint64_t g_steps;
uint64_t g_step_allocs;  // heap allocations made inside Box2D's step
}  // namespace

extern "C" void __real__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position);

// Every b2World::Step the sandbox makes lands here first.
extern "C" void __wrap__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position) {
    const uint64_t allocs0 = Bench_Allocations();
    const auto t0 = std::chrono::steady_clock::now();
    __real__ZN7b2World4StepEfii(world, dt, velocity, position);
    g_step_ns += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                     .count();
    g_steps++;
    g_step_allocs += Bench_Allocations() - allocs0;
}

namespace {

enum { kTimedFrames = 200 };

uint32_t WorldAndFrame() { return Bench_HashWorld() ^ Bench_HashFrame() * 31u; }

void frame_stress(benchmark::State& state) {
    Stress_BuildScene(STRESS_SETTLE);
    if (!Bench_SetupHash(state, __func__, WorldAndFrame())) return;
    Stress_RunFrames(kTimedFrames);
    const uint32_t expected = WorldAndFrame();
    Stress_BuildScene(STRESS_SETTLE);
    g_step_ns = 0;
    g_steps = 0;
    g_step_allocs = 0;
    const uint64_t allocs0 = Bench_Allocations();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        RunFrame();
        benchmark::ClobberMemory();
    }
    const double wall_ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now() - t0)
                               .count();
    const double frames = (double)state.iterations();
    const uint64_t allocs = Bench_Allocations() - allocs0;
    Bench_CheckResult(state, __func__, expected, WorldAndFrame());
    if (g_steps != (uint64_t)state.iterations()) state.SkipWithError("the world was not stepped once per frame");
    state.counters["step_us"] = (double)g_step_ns / frames / 1000.0;
    state.counters["own_us"] = (wall_ns - (double)g_step_ns) / frames / 1000.0;
    state.counters["own_share"] = (wall_ns - (double)g_step_ns) / wall_ns;
    // Allocations of the whole frame, and the part Box2D makes inside its step (its fixed-size
    // stack allocator falls back to malloc when an island outgrows it).
    const bool counted = Bench_CountingAllocations();
    state.counters["allocs_per_frame"] = counted ? (double)allocs / frames : -1.0;
    state.counters["step_allocs_per_frame"] = counted ? (double)g_step_allocs / frames : -1.0;
    state.counters["objects"] = (double)nboxes;
}
BENCHMARK(frame_stress)->Unit(benchmark::kMicrosecond)->Iterations(kTimedFrames);

}  // namespace
