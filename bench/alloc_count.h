// Heap allocations made by the whole process so far (malloc, calloc, realloc, operator new), as
// counted by the benchmark binary's allocator wrappers. Stays 0 in a sanitizer build, whose
// runtime owns the allocator; Bench_CountingAllocations then says so.
#pragma once
#include <cstdint>

uint64_t Bench_Allocations();
// Those made by the calling thread alone (the game's path while another thread encodes a clip).
uint64_t Bench_ThreadAllocations();
bool Bench_CountingAllocations();
