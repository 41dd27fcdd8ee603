// The example worlds the build draws (examples/): one frame of the real loop (RunFrame) over each,
// through its first ten seconds of play after it was loaded as the load screen loads it, where
// nearly all of its motion happens; worst_us is the slowest frame's processor time. Each is a scene a new user opens first: it must stay well
// inside a frame's time. The timed frames must give the world an untimed run of the same frames gave.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GUI_Sprites.h"
#include "KELlib.h"
#include "fat.h"
#include "kel_host.h"
#include "main.h"
#include "result_hash.h"
#include "scene.h"
#include "stress_scene.h"

#ifndef TILT_EXAMPLES_DIR
#error "TILT_EXAMPLES_DIR names the build's folder of example scenes"
#endif

namespace {

enum { kFrames = 300 };

// The thread's processor time: on a shared machine the wall clock holds other processes' turns.
double ThreadMicros() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}  // ten seconds at 30 frames a second

// The example copied into the scene folder and loaded from there, after a fresh start.
bool LoadExample(const std::string& file) {
    Stress_FreshWorld();
    const std::string to = std::string(KEL_Path) + "Scene997.wld";
    FILE* in = fopen(file.c_str(), "rb");
    FILE* out = in ? fopen(to.c_str(), "wb") : nullptr;
    if (!in || !out) return false;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
    fclose(in);
    if (fclose(out) != 0) return false;
    static Scene scene;
    if (!FatLoad("Scene997.wld", &scene)) return false;
    Scene_Restore(scene);
    Gui_SetRunning(1);
    load_used = 1;
    return true;
}

void frame_example(benchmark::State& state, const std::string& file, const std::string& name) {
    if (!LoadExample(file)) {
        state.SkipWithError(("cannot load " + file).c_str());
        return;
    }
    if (!Bench_SetupHash(state, name.c_str(), Bench_HashWorld())) return;
    Stress_RunFrames(kFrames);
    const uint32_t expected = Bench_HashWorld();
    LoadExample(file);
    double worst_us = 0;
    for (auto _ : state) {
        const double t0 = ThreadMicros();
        RunFrame();
        const double us = ThreadMicros() - t0;
        worst_us = std::max(worst_us, us);
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, name.c_str(), expected, Bench_HashWorld());
    state.counters["worst_us"] = worst_us;
    state.counters["objects"] = (double)nboxes;
}

// One benchmark per example scene of the build, in its order (NN-NAME.wld).
int RegisterExamples() {
    std::vector<std::string> names;
    if (DIR* d = opendir(TILT_EXAMPLES_DIR)) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".wld") == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string name = "example_" + n.substr(n.find('-') + 1, n.size() - n.find('-') - 5);
        const std::string file = std::string(TILT_EXAMPLES_DIR) + "/" + n;
        benchmark::RegisterBenchmark(name.c_str(), [file, name](benchmark::State& s) { frame_example(s, file, name); })
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(kFrames);
    }
    return 0;
}
const int registered = RegisterExamples();

}  // namespace
