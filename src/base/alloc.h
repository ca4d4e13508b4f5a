// Every heap block of the library comes from here, so that tests can make
// any allocation fail and check that each path reports it and leaks nothing.
// Blocks are plain malloc blocks: free() releases them.
#pragma once

#include <cstddef>

void *kdra_malloc(size_t n);
void *kdra_realloc(void *p, size_t n);

// Test hook: while set, it is asked before each allocation and a true answer
// makes that allocation fail. NULL (the default) never fails.
using kdra_alloc_hook = bool (*)();
void kdra_alloc_set_hook(kdra_alloc_hook hook);

// The bytes usable in the heap block p (0 for NULL).
size_t kdra_usable_size(void *p);

// The thread's spare block: while a call keeps one (kdra_spare_scope), the
// largest large block released through kdra_spare_put is held instead of
// freed, for kdra_spare_take to hand out again. A block the heap has just
// had in use costs no page faults to write again, where a fresh one of tens
// of megabytes does (the heap returns large free blocks to the system).
void kdra_spare_put(void *p);
// The spare block when it holds at least n bytes, with its usable size in
// *cap, else NULL; the caller then owns it.
void *kdra_spare_take(size_t n, size_t *cap);

// Keeps a spare block for its lifetime on this thread, and frees it at the end.
struct kdra_spare_scope {
    kdra_spare_scope();
    kdra_spare_scope(const kdra_spare_scope &) = delete;
    kdra_spare_scope &operator=(const kdra_spare_scope &) = delete;
    ~kdra_spare_scope();
};
