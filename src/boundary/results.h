// Per-thread copies of the last result and the last error, which
// kdra_result_json() and kdra_last_error() hand out.
#pragma once

#include <cstddef>

// Replaces this thread's copies: error (NULL counts as "") when code is
// non-zero, else ""; result (NULL counts as ""). A copy that cannot be
// allocated leaves its slot empty.
void kdra_publish(int code, const char *error, const char *result);
// The same with the result's length known.
void kdra_publish_n(int code, const char *error, const char *result, size_t len);
// The same, taking over result (a malloc'd text, or NULL for "") as the
// thread's copy instead of copying it.
void kdra_publish_owned(int code, const char *error, char *result);
// Empties this thread's error copy, keeping the result.
void kdra_publish_no_error();
// This thread's copies; "" when empty. Valid until this thread's next call.
const char *kdra_published_result();
const char *kdra_published_error();
