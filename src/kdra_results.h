// Per-thread copies of the last result and the last error.
#pragma once

// Replaces this thread's copies: error (NULL counts as "") when code is
// non-zero, else ""; result (NULL counts as ""). A copy that cannot be
// allocated leaves its slot empty.
void kdra_publish(int code, const char *error, const char *result);
