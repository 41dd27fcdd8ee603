// Counting allocator: the C allocation entry points forward to glibc's own allocator and count
// each call. operator new goes through malloc, so C++ allocations (Box2D's included) are counted.
#include "alloc_count.h"

#include <atomic>
#include <cstddef>

namespace {
// Atomic because threads allocate concurrently; relaxed order is enough, since the count guards no
// other data. Its constant initializer makes it ready for allocations made before other static
// constructors run.
std::atomic<uint64_t> g_allocations{0};
// One copy per thread, so a plain increment needs no atomic.
thread_local uint64_t t_allocations = 0;
}

#if defined(__SANITIZE_ADDRESS__)
uint64_t Bench_Allocations() { return 0; }
uint64_t Bench_ThreadAllocations() { return 0; }
bool Bench_CountingAllocations() { return false; }
#else
extern "C" {
// glibc's own entry points: calling malloc from the wrappers below would re-enter them without
// end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    return __libc_calloc(n, size);
}
// Each call counts once, whether the block grows, shrinks or moves.
void* realloc(void* p, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    return __libc_realloc(p, n);
}
void* aligned_alloc(size_t align, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    return __libc_memalign(align, n);
}
void* memalign(size_t align, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    return __libc_memalign(align, n);
}
// Reports failure through its return value and leaves *out untouched; a failed call has still been
// counted.
int posix_memalign(void** out, size_t align, size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    t_allocations++;
    void* p = __libc_memalign(align, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
// Not counted, so the totals never drop: allocations within a stretch are the difference of two
// readings.
void free(void* p) { __libc_free(p); }
}

uint64_t Bench_Allocations() { return g_allocations.load(std::memory_order_relaxed); }
uint64_t Bench_ThreadAllocations() { return t_allocations; }
bool Bench_CountingAllocations() { return true; }
#endif
