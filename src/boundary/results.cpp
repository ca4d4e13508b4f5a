// Per-thread result and error copies, released when the thread ends. The
// error lives in fixed storage and the result is handed over rather than
// copied, so that what a call reports can always be read back.
#include "boundary/results.h"

#include "base/text.h"

namespace {
thread_local kdra_cstr t_result;
thread_local char t_error[kdra_error_cap];
} // namespace

void kdra_publish_failure(const char *error) {
    kdra_publish_error(error);
    t_result.reset();
}

void kdra_publish_success(char *result) {
    kdra_publish_error("");
    t_result.reset(result);
}

void kdra_publish_error(const char *error) {
    kdra_msgf(t_error, sizeof t_error, "%s", error ? error : "");
}

const char *kdra_published_result() {
    return t_result ? t_result.get() : "";
}

const char *kdra_published_error() {
    return t_error;
}
