// Per-thread result and error copies, released when the thread ends.
#include "boundary/results.h"

#include "base/text.h"

namespace {
thread_local kdra_cstr t_result;
thread_local kdra_cstr t_error;
} // namespace

// An empty slot reads as "", so nothing is allocated for an empty text.
void kdra_publish(int code, const char *error, const char *result) {
    kdra_publish_owned(code, error, result && result[0] ? kdra_strdup(result) : nullptr);
}

void kdra_publish_owned(int code, const char *error, char *result) {
    t_error.reset(code != 0 && error && error[0] ? kdra_strdup(error) : nullptr);
    t_result.reset(result);
}

void kdra_publish_no_error() {
    t_error.reset();
}

const char *kdra_published_result() {
    return t_result ? t_result.get() : "";
}

const char *kdra_published_error() {
    return t_error ? t_error.get() : "";
}
