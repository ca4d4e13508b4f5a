// Replaces malloc, calloc, realloc, free and the aligned allocators of this
// program (and of the libraries it loads) with glibc's own, plus a count of
// the usable bytes of each block while a watch is running.
#include "heap_count.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>

#ifdef KDRA_BENCH_NO_HEAP_COUNT

bool heap_counting() {
    return false;
}
void heap_watch_start() {}
int64_t heap_watch_stop() {
    return 0;
}

#else

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
void *__libc_valloc(size_t);
void *__libc_pvalloc(size_t);
}

namespace {

// Loads and stores only: the watched code runs on one thread.
std::atomic<bool> g_on{false};
std::atomic<int64_t> g_now{0};
std::atomic<int64_t> g_peak{0};

void count(void *p, int sign) {
    if (!p || !g_on.load(std::memory_order_relaxed))
        return;
    int64_t now =
        g_now.load(std::memory_order_relaxed) + sign * static_cast<int64_t>(malloc_usable_size(p));
    g_now.store(now, std::memory_order_relaxed);
    if (now > g_peak.load(std::memory_order_relaxed))
        g_peak.store(now, std::memory_order_relaxed);
}

void *counted(void *p) {
    count(p, +1);
    return p;
}

} // namespace

bool heap_counting() {
    return true;
}

void heap_watch_start() {
    g_now.store(0, std::memory_order_relaxed);
    g_peak.store(0, std::memory_order_relaxed);
    g_on.store(true, std::memory_order_relaxed);
}

int64_t heap_watch_stop() {
    g_on.store(false, std::memory_order_relaxed);
    return g_peak.load(std::memory_order_relaxed);
}

extern "C" {

void *malloc(size_t n) {
    return counted(__libc_malloc(n));
}

void *calloc(size_t n, size_t size) {
    return counted(__libc_calloc(n, size));
}

void *realloc(void *p, size_t n) {
    if (!p)
        return malloc(n);
    // Taken off first: the peak counts a moving block once, as the heap
    // holds it once when it grows in place or is remapped.
    count(p, -1);
    void *q = __libc_realloc(p, n);
    if (q)
        count(q, +1);
    else if (n != 0)
        count(p, +1); // failed: the old block is still there
    return q;
}

void free(void *p) {
    count(p, -1);
    __libc_free(p);
}

void *memalign(size_t align, size_t n) {
    return counted(__libc_memalign(align, n));
}

void *aligned_alloc(size_t align, size_t n) {
    return counted(__libc_memalign(align, n));
}

int posix_memalign(void **out, size_t align, size_t n) {
    if (align < sizeof(void *) || (align & (align - 1)) != 0)
        return 22; // EINVAL
    void *p = __libc_memalign(align, n);
    if (!p)
        return 12; // ENOMEM
    *out = counted(p);
    return 0;
}

void *valloc(size_t n) {
    return counted(__libc_valloc(n));
}

void *pvalloc(size_t n) {
    return counted(__libc_pvalloc(n));
}

} // extern "C"

#endif
