// The heavy scene's frames on their own: loads the fixture, runs frames of the real loop and prints
// the mean wall time per frame. Under callgrind, as tilt_frames, only Bench_HeavyFrames is counted
// (--instr-atstart=no --collect-atstart=no --toggle-collect=Bench_HeavyFrames).
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Boxes.h"
#include "heavy_scene.h"
#include "stress_scene.h"

extern "C" __attribute__((noinline)) void Bench_HeavyFrames(int n) { Stress_RunFrames(n); }

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 30;
    Heavy_LoadScene();
    const auto t0 = std::chrono::steady_clock::now();
    CALLGRIND_START_INSTRUMENTATION;
    Bench_HeavyFrames(frames);
    CALLGRIND_STOP_INSTRUMENTATION;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("frames %d objects %d joints %d: %.2f ms a frame\n", frames, (int)nboxes, (int)njoints,
           frames > 0 ? 1e3 * s / frames : 0.0);
    return 0;
}
