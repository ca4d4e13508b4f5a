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
