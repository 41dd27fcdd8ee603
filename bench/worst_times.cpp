// The worst-case states (bench/worst_cases.cpp) beside the benchmark's rows: each built from its
// script, then FRAMES frames of the real loop, each timed on the thread's CPU clock, one line a
// state:
//   NAME frames N median_ms M worst_ms W discrete_median_ms DM discrete_worst_ms DW past P
// with P the steps that went past the time-of-impact event budget, and DM, DW the frames without
// their continuous pass: each frame's CPU time less the continuous pass's share of the frame on
// the wall clock (b2Profile's solveTOI is a wall-clock figure; a share holds when other processes
// take turns on the machine): what the discrete step and the rest of the frame cost. tilt_worst_times_ref runs the same on the unpatched Box2D
// (Box2D's own continuous pass; P is 0 there). b2World::Step is wrapped at link time for both.
//   tilt_worst_times[_ref] [--frames N] NAME...
#include <box2d/box2d.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KELlib.h"
#include "main.h"
#include "stress_scene.h"
#include "worst_cases.h"

namespace {

long past = 0;
double toi_ms = 0;  // the continuous pass's time in the frame's steps (b2Profile, wall clock)

double ThreadMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

}  // namespace

extern "C" void __real__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position);

extern "C" void __wrap__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position) {
    __real__ZN7b2World4StepEfii(world, dt, velocity, position);
    toi_ms += world->GetProfile().solveTOI;
#ifndef TILT_BOX2D_REF
    past += world->GetTOIBudgetReached() ? 1 : 0;
#endif
}

int main(int argc, char** argv) {
    int frames = 300;
    std::vector<std::string> names;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = atoi(argv[++i]);
        else
            names.push_back(argv[i]);
    }
    Stress_InitSandbox();
    atexit(Stress_RemoveSceneFolder);
    const std::vector<WorstCase> cases = Worst_Cases(false);
    for (const std::string& name : names) {
        const WorstCase* found = nullptr;
        for (const WorstCase& c : cases)
            if (c.name == name) found = &c;
        if (!found) {
            fprintf(stderr, "tilt_worst_times: no case %s\n", name.c_str());
            return 2;
        }
        if (!Worst_Build(*found)) return 1;
        past = 0;
        std::vector<double> ms, discrete;
        for (int f = 0; f < frames; f++) {
            toi_ms = 0;
            const auto w0 = std::chrono::steady_clock::now();
            const double t0 = ThreadMs();
            RunFrame();
            const double cpu = ThreadMs() - t0;
            const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
            ms.push_back(cpu);
            discrete.push_back(wall > 0 ? cpu * std::max(0.0, 1.0 - toi_ms / wall) : cpu);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(discrete.begin(), discrete.end());
        printf("%s frames %d median_ms %.2f worst_ms %.2f discrete_median_ms %.2f discrete_worst_ms %.2f past %ld\n",
               name.c_str(), frames, ms[ms.size() / 2], ms.back(), discrete[discrete.size() / 2], discrete.back(), past);
        fflush(stdout);
    }
    return 0;
}
