// A fixed headless run for counting instructions: the stress scene is built and left to settle,
// then Bench_MeasuredFrames runs frames of the real loop. Under callgrind, instrumentation starts
// just before them (run with --instr-atstart=no --collect-atstart=no
// --toggle-collect=Bench_MeasuredFrames), so only those frames are counted.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>

#include "Boxes.h"
#include "stress_scene.h"

extern "C" __attribute__((noinline)) void Bench_MeasuredFrames(int n) { Stress_RunFrames(n); }

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 100;
    Stress_BuildScene(STRESS_SETTLE);
    CALLGRIND_START_INSTRUMENTATION;
    Bench_MeasuredFrames(frames);
    CALLGRIND_STOP_INSTRUMENTATION;
    printf("frames %d objects %d joints %d\n", frames, (int)nboxes, (int)njoints);
    return 0;
}
