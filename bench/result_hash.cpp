/*
 * Reduces the frame buffer or the simulated world to a 32-bit hash, so a benchmark can show that
 * its timed loop gave the same result as its set-up. A set-up hash is first held against the one
 * from that benchmark's first run in the process, then the loop's hash against the expected one. A
 * mismatch goes to stderr and marks the run as failed.
 */
#include "result_hash.h"

#include <cstdio>
#include <map>
#include <string>

#include "Boxes.h"
#include "KELlib.h"

namespace {

// SkipWithError does not leave the benchmark function, so the caller still has to return.
void Fail(benchmark::State& state, const char* name, const std::string& message) {
    fprintf(stderr, "BENCHMARK CHECK FAILED: %s: %s\n", name, message.c_str());
    state.SkipWithError(message.c_str());
}

// Hashes the raw bytes, so T must have no padding; 0.0f and -0.0f count as different.
template <typename T>
uint32_t Mix(uint32_t h, const T& value) {
    return Bench_Hash(&value, sizeof value, h);
}

}  // namespace

// FNV-1a: passing an earlier result as seed continues that hash, and zero bytes return the seed
// unchanged.
uint32_t Bench_Hash(const void* data, size_t bytes, uint32_t seed) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    uint32_t h = seed;
    for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

uint32_t Bench_HashFrame() { return Bench_Hash(kel_truebuffer, sizeof kel_truebuffer); }

uint32_t Bench_HashWorld() {
    uint32_t h = Mix(2166136261u, nboxes);
    h = Mix(h, njoints);
    for (int32_t i = 0; i < nboxes; i++) {
        const box_type& r = boxes[boxindex[i]];
        h = Mix(Mix(h, r.shape), r.dynamic);
        // An object without a body adds just its shape and dynamic values.
        if (!r.body) continue;
        const b2Vec2 p = r.body->GetPosition(), v = r.body->GetLinearVelocity();
        const float a = r.body->GetAngle(), w = r.body->GetAngularVelocity();
        h = Mix(Mix(Mix(Mix(Mix(Mix(h, p.x), p.y), a), v.x), v.y), w);
    }
    return h;
}

bool Bench_SetupHash(benchmark::State& state, const char* name, uint32_t hash) {
    static std::map<std::string, uint32_t> first;
    state.counters["setup_hash"] = (double)hash;
    // emplace keeps an existing entry, so later runs compare with the first hash.
    const auto it = first.emplace(name, hash).first;
    if (it->second == hash) return true;
    char message[160];
    snprintf(message, sizeof message, "set-up hash %08x differs from this benchmark's first set-up (%08x)", hash,
             it->second);
    Fail(state, name, message);
    return false;
}

void Bench_CheckResult(benchmark::State& state, const char* name, uint32_t expected, uint32_t produced) {
    state.counters["result_checked"] = 1;
    if (expected == produced) return;
    char message[160];
    snprintf(message, sizeof message, "the timed loop produced hash %08x, the set-up %08x", produced, expected);
    Fail(state, name, message);
}
