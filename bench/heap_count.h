// Heap bytes counted through the program's own malloc family, for the peak
// of one call. Counting runs only between heap_watch_start and
// heap_watch_stop, on one thread at a time.
#pragma once

#include <cstdint>

// False when the build cannot replace malloc (sanitizer runtimes own it).
bool heap_counting();
// From now on, every allocation adds its bytes and every release takes them
// off (also for blocks allocated before the start).
void heap_watch_start();
// Stops counting; the highest level reached above the level at the start.
int64_t heap_watch_stop();
