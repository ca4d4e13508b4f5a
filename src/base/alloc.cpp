// Heap access with an optional failure hook for tests.
#include "base/alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

#include "base/lock.h"

namespace {
// The hook is atomic, so a test may set it while other threads allocate. Relaxed order suffices
// because only the pointer is shared.
std::atomic<kdra_alloc_hook> g_alloc_hook{nullptr};

bool should_fail() {
    kdra_alloc_hook hook = g_alloc_hook.load(std::memory_order_relaxed);
    return hook && hook();
}

// Smaller blocks come back warm from the heap anyway.
constexpr size_t spare_min = size_t{1} << 16;

// The spare block of a thread; see kdra_spare_scope.
struct spare_state {
    bool keeping = false;
    void *block = nullptr;
    size_t cap = 0;
};
thread_local spare_state t_spare;

// This thread's record.
spare_state &spare() {
    return kdra_pinned(t_spare);
}

void drop_spare(spare_state &s) {
    std::free(s.block);
    s.block = nullptr;
    s.cap = 0;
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
    spare_state &s = spare();
    // Outside a scope cap is 0, so every block is freed.
    size_t cap = s.keeping ? malloc_usable_size(p) : 0;
    // A block is kept only if it is at least 64 KiB and larger than the one held. For example,
    // with 1 MiB held, putting 512 KiB frees the new block.
    if (cap < spare_min || cap <= s.cap) {
        std::free(p);
        return;
    }
    drop_spare(s);
    s.block = p;
    s.cap = cap;
}

void *kdra_spare_take(size_t n, size_t *cap) {
    spare_state &s = spare();
    // A held block smaller than n stays held. A block handed out leaves the record empty, so it is
    // never freed twice.
    if (!s.block || s.cap < n)
        return nullptr;
    void *p = s.block;
    *cap = s.cap;
    s.block = nullptr;
    s.cap = 0;
    return p;
}

kdra_spare_scope::kdra_spare_scope() {
    spare().keeping = true;
}

kdra_spare_scope::~kdra_spare_scope() {
    spare_state &s = spare();
    s.keeping = false;
    // Dropping the block when the scope ends means a spare is never held past its scope.
    drop_spare(s);
}
