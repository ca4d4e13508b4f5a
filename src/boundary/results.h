// Per-thread copies of the last result and the last error, which
// kdra_result_json() and kdra_last_error() hand out. Publishing never fails
// and needs no memory.
#pragma once

#include <cstddef>

// The longest error kept, NUL included: no failure line is longer.
inline constexpr size_t kdra_error_cap = 768;

// A failure: error (NULL counts as "", cut to kdra_error_cap - 1 bytes)
// becomes the thread's last error, and its last result "".
void kdra_publish_failure(const char *error);
// A success: the thread takes result, a malloc'd text, as its last result
// (NULL counts as ""); its last error becomes "".
void kdra_publish_success(char *result);
// A success whose answer stays where it is: the thread keeps a copy of the
// len bytes at text, in fixed storage when they are short, else in the block
// of its previous long result. False (nothing changed) when memory is short.
[[nodiscard]] bool kdra_publish_success_copy(const char *text, size_t len);
// For a call that no longer needs the thread's last result: its block, when
// long, becomes the call's spare block (see kdra_spare_put) and the last
// result "", unless text a or b (NULL: none; a_len and b_len bytes before
// their NULs) or out[0..out_cap) lies in it.
void kdra_publish_recycle(const char *a, size_t a_len, const char *b, size_t b_len, const char *out,
                          size_t out_cap);
// Replaces the thread's last error only (NULL counts as "").
void kdra_publish_error(const char *error);
// This thread's copies; "" when empty. Valid until this thread's next call.
const char *kdra_published_result();
const char *kdra_published_error();
