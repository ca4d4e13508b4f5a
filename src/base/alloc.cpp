// Heap access with an optional failure hook for tests.
#include "base/alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<kdra_alloc_hook> g_alloc_hook{nullptr};

bool should_fail() {
    kdra_alloc_hook hook = g_alloc_hook.load(std::memory_order_relaxed);
    return hook && hook();
}

// Smaller blocks come back warm from the heap anyway.
constexpr size_t spare_min = size_t{1} << 20;

thread_local bool t_keeping = false;
thread_local void *t_spare = nullptr;
thread_local size_t t_spare_cap = 0;

void drop_spare() {
    std::free(t_spare);
    t_spare = nullptr;
    t_spare_cap = 0;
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

size_t kdra_usable_size(void *p) {
    return p ? malloc_usable_size(p) : 0;
}

void kdra_spare_put(void *p) {
    if (!p)
        return;
    size_t cap = t_keeping ? malloc_usable_size(p) : 0;
    if (cap < spare_min || cap <= t_spare_cap) {
        std::free(p);
        return;
    }
    drop_spare();
    t_spare = p;
    t_spare_cap = cap;
}

void *kdra_spare_take(size_t n, size_t *cap) {
    if (!t_spare || t_spare_cap < n)
        return nullptr;
    void *p = t_spare;
    *cap = t_spare_cap;
    t_spare = nullptr;
    t_spare_cap = 0;
    return p;
}

kdra_spare_scope::kdra_spare_scope() {
    t_keeping = true;
}

kdra_spare_scope::~kdra_spare_scope() {
    t_keeping = false;
    drop_spare();
}
