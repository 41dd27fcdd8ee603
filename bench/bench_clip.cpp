// Clips: the encoder's cost per frame and the file's size for 10 s (303 frames of 33 ms) of the
// stress world in motion and of the same world settled (paused: the picture never changes), and
// the stress frame while a clip records through the real recorder (its encoder thread beside the
// game; the headless shell waits for it when it falls behind, so the time per frame bounds the
// frame rate from below). The frames are taken once in the set-up; the encoded file's hash is the
// result checked. TILT_CLIP_FRAMES=folder also writes each scene's frames as PNGs and its clip
// there (scripts/bench-clip compares the size with ImageMagick's on the same frames).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KELlib.h"
#include "alloc_count.h"
#include "kel_clip.h"
#include "kel_host.h"
#include "kel_script.h"
#include "main.h"
#include "result_hash.h"
#include "stress_scene.h"

namespace {
uint64_t g_capture_ns, g_capture_allocs, g_captures;
}

extern "C" void __real__Z14kel_clip_framev();

// The shell's call after each compose lands here first: the game's side of a recording.
extern "C" void __wrap__Z14kel_clip_framev() {
    const uint64_t a0 = Bench_ThreadAllocations();
    const auto t0 = std::chrono::steady_clock::now();
    __real__Z14kel_clip_framev();
    g_capture_ns += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                        .count();
    g_capture_allocs += Bench_ThreadAllocations() - a0;
    g_captures++;
}

namespace {

enum { kClipFrames = 303 };

// The frames of the stress scene, running or paused, as the recorder would take them.
const std::vector<Color16>& Frames(bool running) {
    static std::vector<Color16> frames[2];
    std::vector<Color16>& f = frames[running];
    if (!f.empty()) return f;
    Stress_BuildScene(STRESS_SETTLE);
    Box2D_Stuff.running = running;
    f.resize((size_t)kClipFrames * KEL_SCREEN_W * KEL_SCREEN_H);
    for (int k = 0; k < kClipFrames; k++) {
        Stress_RunFrames(1);
        memcpy(&f[(size_t)k * KEL_SCREEN_W * KEL_SCREEN_H], kel_truebuffer, sizeof kel_truebuffer);
    }
    Box2D_Stuff.running = 1;
    return f;
}

// Encodes the frames with the delays 33 ms frames get and the palette's preferences of the
// program's clips; the file's hash and size.
uint32_t Encode(const std::vector<Color16>& frames, size_t* bytes, std::string* out = nullptr) {
    SetClipColours();
    const Color16* blends = nullptr;
    const int nblends = kel_clip_blends(&blends);
    KEL_GifEncoder* e = kel_gif_begin(KEL_SCREEN_W, KEL_SCREEN_H, nullptr, blends, nblends);
    uint32_t shown = 0;
    for (int k = 0; k < kClipFrames; k++) {
        const uint32_t upto = ((uint32_t)(k + 1) * 33 + 5) / 10;
        kel_gif_frame(e, &frames[(size_t)k * KEL_SCREEN_W * KEL_SCREEN_H], (uint16_t)(upto - shown));
        shown = upto;
    }
    const KEL_FileChunk* chunks = nullptr;
    int count = 0;
    *bytes = 0;
    uint32_t hash = 2166136261u;
    if (kel_gif_finish(e, &chunks, &count, bytes))
        for (int k = 0; k < count; k++) {
            hash = Bench_Hash(chunks[k].data, chunks[k].len, hash);
            if (out) out->append((const char*)chunks[k].data, chunks[k].len);
        }
    kel_gif_free(e);
    return hash;
}

// With TILT_CLIP_FRAMES set: name-NNN.png for every frame and name.gif in that folder.
void WriteFrames(const char* name, const std::vector<Color16>& frames) {
    const char* dir = getenv("TILT_CLIP_FRAMES");
    if (!dir || !*dir) return;
    const std::string base = std::string(dir) + "/" + name;
    mkdir(dir, 0755);
    for (int k = 0; k < kClipFrames; k++) {
        char path[4096];
        snprintf(path, sizeof path, "%s-%03d.png", base.c_str(), k);
        kel_writepng(path, &frames[(size_t)k * KEL_SCREEN_W * KEL_SCREEN_H], KEL_SCREEN_W, KEL_SCREEN_H, 0);
    }
    size_t bytes = 0;
    std::string gif;
    Encode(frames, &bytes, &gif);
    if (FILE* f = fopen((base + ".gif").c_str(), "wb")) {
        fwrite(gif.data(), 1, gif.size(), f);
        fclose(f);
    }
}

void EncodeBench(benchmark::State& state, const char* name, bool running) {
    const std::vector<Color16>& frames = Frames(running);
    size_t bytes = 0;
    const uint32_t expected = Encode(frames, &bytes);
    if (!Bench_SetupHash(state, name, expected)) return;
    WriteFrames(running ? "stress" : "settled", frames);
    uint32_t produced = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        produced = Encode(frames, &bytes);
        benchmark::DoNotOptimize(produced);
    }
    const double ns = (double)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    Bench_CheckResult(state, name, expected, produced);
    state.counters["us_per_frame"] = ns / 1000.0 / ((double)state.iterations() * kClipFrames);
    state.counters["clip_kb"] = (double)bytes / 1024.0;
    state.counters["frames"] = kClipFrames;
}

void clip_encode_stress(benchmark::State& state) { EncodeBench(state, __func__, true); }
void clip_encode_settled(benchmark::State& state) { EncodeBench(state, __func__, false); }
BENCHMARK(clip_encode_stress)->Unit(benchmark::kMillisecond);
BENCHMARK(clip_encode_settled)->Unit(benchmark::kMillisecond);

// The resident-memory peak of the process so far (VmHWM), in KiB; writing 5 to clear_refs
// starts a new peak from the current size.
long PeakKiB() {
    long kib = -1;
    if (FILE* f = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, f))
            if (!strncmp(line, "VmHWM:", 6)) kib = strtol(line + 6, nullptr, 10);
        fclose(f);
    }
    return kib;
}

void ResetPeak() {
    if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", f);
        fclose(f);
    }
}

// The stress frame with a clip recording; every 606 frames (20 s, the longest clip) the clip is
// written and the next one starts. Counters: the game's side of the recording per frame (time and
// heap allocations of the main thread in the capture), the resident peak a 20 s clip adds to the
// process, and the clip's size.
enum { kRecordedFrames = 1212 };

void frame_stress_recording(benchmark::State& state) {
    Stress_BuildScene(STRESS_SETTLE);
    if (!Bench_SetupHash(state, __func__, Bench_HashWorld())) return;
    Stress_RunFrames(kRecordedFrames);
    const uint32_t expected = Bench_HashWorld();
    Stress_BuildScene(STRESS_SETTLE);
    const std::string path = std::string("/tmp/tilt_bench_clip_") + std::to_string(getpid()) + ".gif";
    char err[256];
    ResetPeak();
    const long before = PeakKiB();
    long peak = 0;
    double kb = -1.0;
    int inclip = 0;
    g_capture_ns = g_capture_allocs = g_captures = 0;
    for (auto _ : state) {
        if (inclip == 0) {
            state.PauseTiming();
            KEL_ClipStart();
            state.ResumeTiming();
        }
        RunFrame();
        if (++inclip == 606) {
            state.PauseTiming();
            kel_clip_save(path.c_str(), err, sizeof err);
            peak = PeakKiB() - before;
            struct stat st;
            kb = stat(path.c_str(), &st) == 0 ? (double)st.st_size / 1024.0 : -1.0;
            remove(path.c_str());
            inclip = 0;
            state.ResumeTiming();
        }
    }
    if (inclip) kel_clip_save(path.c_str(), err, sizeof err);
    remove(path.c_str());
    Bench_CheckResult(state, __func__, expected, Bench_HashWorld());
    if (g_captures != (uint64_t)state.iterations()) state.SkipWithError("the recorder was not called once per frame");
    state.counters["capture_us"] = (double)g_capture_ns / (double)g_captures / 1000.0;
    state.counters["capture_allocs_per_frame"] = Bench_CountingAllocations() ? (double)g_capture_allocs / (double)g_captures : -1.0;
    state.counters["clip_20s_kb"] = kb;
    state.counters["peak_20s_kb"] = peak > 0 ? (double)peak : -1.0;
}
BENCHMARK(frame_stress_recording)->Unit(benchmark::kMicrosecond)->Iterations(kRecordedFrames);

}  // namespace
