// Heap access with an optional failure hook for tests.
#include "base/alloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<kdra_alloc_hook> g_alloc_hook{nullptr};

bool should_fail() {
    kdra_alloc_hook hook = g_alloc_hook.load(std::memory_order_relaxed);
    return hook && hook();
}
} // namespace

void *kdra_malloc(size_t n) {
    return should_fail() ? nullptr : std::malloc(n);
}

void *kdra_realloc(void *p, size_t n) {
    return should_fail() ? nullptr : std::realloc(p, n);
}

void kdra_alloc_set_hook(kdra_alloc_hook hook) {
    g_alloc_hook.store(hook, std::memory_order_relaxed);
}
