// Result checks for the benchmarks. Each benchmark builds its whole state in its own fixture every
// time it starts, hashes what that state produces (frame-buffer pixels, or the world's bodies),
// and after its timed loop hashes what the loop produced: a mismatch fails the benchmark loudly
// (SkipWithError and a line on stderr). The set-up hash is also reported as the counter
// "setup_hash", and every later set-up of the same benchmark in the process must give the same
// value, so a fixture that depends on what an earlier benchmark left behind is caught too;
// scripts/bench compares the counter across both run orders.
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

// 32-bit FNV-1a of a block of bytes (32 bits, so the counter's double keeps every bit).
uint32_t Bench_Hash(const void* data, size_t bytes, uint32_t seed = 2166136261u);
// The 240 x 320 frame buffer.
uint32_t Bench_HashFrame();
// The object and joint counts and, in list order, every object's slot and its body's position,
// angle and velocities (raw float bits).
uint32_t Bench_HashWorld();
// `name` is the benchmark's (callers pass __func__).
// Records the set-up hash (counter "setup_hash"); false, with the benchmark failed, when an
// earlier set-up of the same benchmark in this process gave a different one.
bool Bench_SetupHash(benchmark::State& state, const char* name, uint32_t hash);
// Compares what the timed loop produced with the set-up's hash; fails the benchmark on a mismatch.
void Bench_CheckResult(benchmark::State& state, const char* name, uint32_t expected, uint32_t produced);
