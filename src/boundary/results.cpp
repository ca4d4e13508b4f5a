// Per-thread result and error copies, released when the thread ends.
#include "boundary/results.h"

#include <cstring>

#include "base/alloc.h"
#include "base/text.h"

namespace {
// A short result is kept in t_short, a longer one in t_result.
thread_local kdra_cstr t_result;
thread_local char t_short[512];
thread_local kdra_cstr t_error;

void set_error(int code, const char *error) {
    t_error.reset(code != 0 && error && error[0] ? kdra_strdup(error) : nullptr);
}
} // namespace

// An empty slot reads as "", so nothing is allocated for an empty text.
void kdra_publish(int code, const char *error, const char *result) {
    kdra_publish_n(code, error, result ? result : "", result ? std::strlen(result) : 0);
}

void kdra_publish_n(int code, const char *error, const char *result, size_t len) {
    if (len < sizeof t_short) {
        set_error(code, error);
        t_result.reset();
        std::memcpy(t_short, result, len);
        t_short[len] = '\0';
        return;
    }
    // The previous long result is over now; its block, already in memory,
    // takes the new one.
    set_error(code, error);
    char *block = t_result.release();
    char *copy = static_cast<char *>(kdra_realloc(block, len + 1));
    if (!copy) {
        std::free(block);
    } else {
        std::memcpy(copy, result, len);
        copy[len] = '\0';
    }
    t_result.reset(copy);
    t_short[0] = '\0';
}

void kdra_publish_owned(int code, const char *error, char *result) {
    set_error(code, error);
    t_result.reset(result);
    t_short[0] = '\0';
}

void kdra_publish_no_error() {
    t_error.reset();
}

const char *kdra_published_result() {
    return t_result ? t_result.get() : t_short;
}

const char *kdra_published_error() {
    return t_error ? t_error.get() : "";
}
