// Per-thread result and error copies, released when the thread ends.
#include "boundary/results.h"

#include "base/text.h"

namespace {
thread_local kdra_cstr t_result;
thread_local kdra_cstr t_error;
} // namespace

void kdra_publish(int code, const char *error, const char *result) {
    t_error.reset(kdra_strdup(code != 0 && error ? error : ""));
    t_result.reset(kdra_strdup(result ? result : ""));
}

void kdra_publish_no_error() {
    t_error.reset(kdra_strdup(""));
}

const char *kdra_published_result() {
    return t_result ? t_result.get() : "";
}

const char *kdra_published_error() {
    return t_error ? t_error.get() : "";
}
