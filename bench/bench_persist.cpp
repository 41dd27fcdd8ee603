// Pictures and persistence: decoding the picker's 240 x 320 backdrop GIF, an undo capture and an
// undo restore of the stress scene, and loading a saved stress scene (read the file, check it,
// rebuild the world) as the load screen does after the pick. Each checks what it produced: the
// decoded picture, or the world after a restore or load, against the hash of the set-up's state.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "Boxes.h"
#include "GUI_Save.h"
#include "undo.h"
#include "GUI_Sprites.h"
#include "KELlib.h"
#include "alloc_count.h"
#include "fat.h"
#include "kel_assets.h"
#include "main.h"
#include "result_hash.h"
#include "stress_scene.h"

namespace {

void gif_decode(benchmark::State& state) {
    static Color16 picture[240 * 320];
    memset(picture, 0, sizeof picture);
    DecodeGif(save_back, (unsigned char*)picture, palette, 1, 240);
    const uint32_t expected = Bench_Hash(picture, sizeof picture);
    if (!Bench_SetupHash(state, __func__, expected)) return;
    memset(picture, 0, sizeof picture);
    for (auto _ : state) {
        DecodeGif(save_back, (unsigned char*)picture, palette, 1, 240);
        benchmark::ClobberMemory();
    }
    Bench_CheckResult(state, __func__, expected, Bench_Hash(picture, sizeof picture));
}
BENCHMARK(gif_decode)->Unit(benchmark::kMicrosecond);

// Steady state: the ring fills up after 100 captures and from then on drops its oldest entry.
// The last capture, restored, must give back the world as it was captured. A restore goes
// through pixel units, so the world is captured and restored once first: from then on the round
// trip is exact.
void undo_capture(benchmark::State& state) {
    Stress_BuildScene(STRESS_SETTLE);
    if (!Bench_SetupHash(state, __func__, Bench_HashWorld())) return;
    Undo_Save();
    Undo_Load(undo.cursor);
    const uint32_t expected = Bench_HashWorld();
    const uint64_t allocs0 = Bench_Allocations();
    for (auto _ : state) {
        Undo_Save();
        benchmark::ClobberMemory();
    }
    Undo_Load(undo.cursor);
    Bench_CheckResult(state, __func__, expected, Bench_HashWorld());
    state.counters["allocs"] =
        Bench_CountingAllocations() ? (double)(Bench_Allocations() - allocs0) / (double)state.iterations() : -1.0;
}
BENCHMARK(undo_capture)->Unit(benchmark::kMicrosecond);

// Every restore must rebuild the captured world: its hash is taken (untimed) after each one.
void undo_restore(benchmark::State& state) {
    Stress_BuildScene(STRESS_SETTLE);
    Undo_Save();
    const short entry = undo.cursor;
    Undo_Load(entry);
    const uint32_t expected = Bench_HashWorld();
    if (!Bench_SetupHash(state, __func__, expected)) return;
    RunFrame();
    uint32_t produced = expected;
    for (auto _ : state) {
        Undo_Load(entry);
        // As in the program, a frame follows (untimed): it steps the world, which also empties
        // Box2D's buffer of moved proxies that the rebuild filled. Without it every further
        // rebuild would scan an ever longer buffer.
        state.PauseTiming();
        const uint32_t h = Bench_HashWorld();
        if (h != expected) produced = h;
        RunFrame();
        state.ResumeTiming();
    }
    Bench_CheckResult(state, __func__, expected, produced);
    if (nboxes != MAX_BOXES || njoints != MAX_JOINTS) state.SkipWithError("the restore lost objects or joints");
}
BENCHMARK(undo_restore)->Unit(benchmark::kMicrosecond);

// The scene read and written (static: about 13 KB).
Scene scene;

// What the load screen does once a file is picked: read and check, then rebuild.
bool LoadScene(const char* name) {
    if (!FatLoad(name, &scene)) return false;
    Scene_Restore(scene);
    return true;
}

// The stress scene saved as the save screen does, thumbnail included.
void SaveScene(const char* name) {
    Scene_Capture(&scene, SCENE_WITH_THUMBNAIL);
    FatSave(scene, name);
}

void scene_load(benchmark::State& state) {
    static char name[] = "Scene900.wld";
    Stress_BuildScene(STRESS_SETTLE);
    SaveScene(name);
    if (!LoadScene(name)) {
        state.SkipWithError("the saved scene did not load");
        return;
    }
    const uint32_t expected = Bench_HashWorld();
    if (!Bench_SetupHash(state, __func__, expected)) return;
    RunFrame();
    uint32_t produced = expected;
    for (auto _ : state) {
        if (!LoadScene(name)) {
            state.SkipWithError("the saved scene did not load");
            break;
        }
        state.PauseTiming();
        const uint32_t h = Bench_HashWorld();
        if (h != expected) produced = h;
        RunFrame();  // the frame after the load, as for undo_restore
        state.ResumeTiming();
    }
    Bench_CheckResult(state, __func__, expected, produced);
    if (nboxes != MAX_BOXES || njoints != MAX_JOINTS) state.SkipWithError("the load lost objects or joints");
}
BENCHMARK(scene_load)->Unit(benchmark::kMicrosecond);

}  // namespace
