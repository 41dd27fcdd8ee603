// The worst-case states (bench/worst_cases.cpp), each built from its script of gestures and keys
// from a fresh start state (untimed), then 300 frames of the real loop, each frame timed on its
// own (the thread's CPU time, and the wall clock beside it): the median and the worst frame. Box2D is deterministic, so every repetition must end in
// the same world and picture as the first one in the process; scripts/bench also compares that
// hash between the two run orders.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "result_hash.h"
#include "worst_cases.h"

namespace {

enum { kFrames = 300 };

void RunCase(benchmark::State& state, const WorstCase& c) {
    const std::string name = "worst_" + c.name;
    static std::map<std::string, uint32_t> first_result;
    for (auto _ : state) {
        if (!Worst_Build(c)) {
            state.SkipWithError("the state's script failed");
            return;
        }
        if (!Bench_SetupHash(state, name.c_str(), Bench_HashWorld())) return;
        const WorstTimes t = Worst_RunFrames(kFrames);
        state.SetIterationTime(t.mean_ms * 1e-3);
        state.counters["frame_median_ms"] = t.median_ms;
        state.counters["frame_worst_ms"] = t.worst_ms;
        state.counters["wall_median_ms"] = t.wall_median_ms;
        state.counters["wall_worst_ms"] = t.wall_worst_ms;
        const uint32_t h = Bench_HashWorld() ^ Bench_HashFrame() * 31u;
        state.counters["result_hash"] = (double)h;
        const uint32_t expected = first_result.emplace(name, h).first->second;
        Bench_CheckResult(state, name.c_str(), expected, h);
    }
}

const bool registered = [] {
    for (const WorstCase& c : Worst_Cases(true))
        benchmark::RegisterBenchmark(("worst_" + c.name).c_str(), RunCase, c)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
