// The worst-case states (bench/worst_cases.cpp) beside the benchmark's rows: each built from its
// script, then FRAMES frames of the real loop, each timed on the thread's CPU clock, one line a
// state:
//   NAME frames N median_ms M worst_ms W past P
// with P the steps that went past the time-of-impact event budget. tilt_worst_times_ref runs the
// same on the unpatched Box2D (Box2D's own continuous pass; P is 0 there); --discrete turns
// continuous collision off in every step, which times the discrete solve alone. b2World::Step is
// wrapped at link time for both.
//   tilt_worst_times[_ref] [--frames N] [--discrete] NAME...
#include <box2d/box2d.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "worst_cases.h"

namespace {

bool discrete = false;
long past = 0;

double ThreadMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

}  // namespace

extern "C" void __real__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position);

extern "C" void __wrap__ZN7b2World4StepEfii(b2World* world, float dt, int velocity, int position) {
    if (discrete) world->SetContinuousPhysics(false);
    __real__ZN7b2World4StepEfii(world, dt, velocity, position);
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
        else if (!strcmp(argv[i], "--discrete"))
            discrete = true;
        else
            names.push_back(argv[i]);
    }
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
        std::vector<double> ms;
        for (int f = 0; f < frames; f++) {
            const double t0 = ThreadMs();
            RunFrame();
            ms.push_back(ThreadMs() - t0);
        }
        std::sort(ms.begin(), ms.end());
        printf("%s frames %d median_ms %.2f worst_ms %.2f past %ld\n", name.c_str(), frames, ms[ms.size() / 2],
               ms.back(), past);
        fflush(stdout);
    }
    return 0;
}
