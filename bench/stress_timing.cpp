// Times the stress scene's real frame (RunFrame over the settled scene) with the plain clock, so
// the same source gives the native and the browser figure: 5 runs of FRAMES frames (argument,
// default 200) on a freshly built scene each, the median frame of every run (over blocks of 10),
// then their median. `worst NAME...` times worst-case states instead (bench/worst_cases.cpp):
// each built from its script, then 300 frames, the median and the worst frame (wall clock).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cstring>
#include <string>

#include "stress_scene.h"
#include "worst_cases.h"

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

static int worst(int argc, char** argv) {
    for (int i = 2; i < argc; i++)
        for (const WorstCase& c : Worst_Cases(false)) {
            if (c.name != argv[i] || c.script.empty()) continue;  // the fixture file: native only
            if (!Worst_Build(c)) return 1;
            const WorstTimes t = Worst_RunFrames(300);
            printf("worst %s median_ms %.2f worst_ms %.2f\n", c.name.c_str(), t.wall_median_ms, t.wall_worst_ms);
            fflush(stdout);
        }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && !strcmp(argv[1], "worst")) return worst(argc, argv);
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 200;
    std::vector<double> runs;
    for (int run = 0; run < 5; run++) {
        Stress_BuildScene(STRESS_SETTLE);
        // Blocks of 10 frames: a browser's clock ticks in steps of 100 us or so.
        std::vector<double> us;
        for (int i = 0; i < frames; i += 10) {
            const auto t0 = std::chrono::steady_clock::now();
            Stress_RunFrames(10);
            const auto t1 = std::chrono::steady_clock::now();
            us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() / 10);
        }
        runs.push_back(median(us));
        printf("run %d: median frame %.1f us\n", run + 1, runs.back());
    }
    printf("stress_frame_us %.1f\n", median(runs));
    return 0;
}
