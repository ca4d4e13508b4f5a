// Per-thread result and error copies, released when the thread ends. The
// error lives in fixed storage and the result is handed over rather than
// copied, so that what a call reports can always be read back.
#include "boundary/results.h"

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/text.h"

namespace {
// The last result: t_result when set, else t_short.
thread_local kdra_cstr t_result;
thread_local char t_short[512];
thread_local char t_error[kdra_error_cap];
} // namespace

void kdra_publish_failure(const char *error) {
    kdra_publish_error(error);
    t_result.reset();
    t_short[0] = '\0';
}

void kdra_publish_success(char *result) {
    kdra_publish_error("");
    t_result.reset(result);
    t_short[0] = '\0';
}

bool kdra_publish_success_copy(const char *text, size_t len) {
    if (len < sizeof t_short) {
        t_result.reset();
        std::memcpy(t_short, text, len);
        t_short[len] = '\0';
    } else {
        // A block the call has just used (see kdra_spare_put), else the
        // previous long result's, takes the new one: both are in memory.
        size_t cap = 0;
        char *copy = static_cast<char *>(kdra_spare_take(len + 1, &cap));
        if (copy) {
            t_result.reset();
            // Much room to spare is trimmed; a failed trim keeps the block.
            if (cap - (len + 1) > (len + 1) / 4)
                if (char *p = static_cast<char *>(kdra_realloc(copy, len + 1)))
                    copy = p;
        } else {
            copy = static_cast<char *>(kdra_realloc(t_result.get(), len + 1));
            if (!copy)
                return false;
            t_result.release();
        }
        std::memcpy(copy, text, len);
        copy[len] = '\0';
        t_result.reset(copy);
        t_short[0] = '\0';
    }
    kdra_publish_error("");
    return true;
}

void kdra_publish_recycle(const char *a, const char *b, const char *out, size_t out_cap) {
    char *block = t_result.get();
    if (!block)
        return;
    size_t cap = kdra_usable_size(block);
    auto at = reinterpret_cast<uintptr_t>(block);
    auto o = reinterpret_cast<uintptr_t>(out);
    bool out_shared = o < at + cap && at < o + out_cap;
    if (out_shared || kdra_overlaps(a, block, cap) || kdra_overlaps(b, block, cap))
        return;
    kdra_spare_put(t_result.release());
    t_short[0] = '\0';
}

void kdra_publish_error(const char *error) {
    // A bounded copy, cut to the storage as a formatted print would cut it.
    size_t n = error ? strnlen(error, sizeof t_error - 1) : 0;
    std::memcpy(t_error, error ? error : "", n);
    t_error[n] = '\0';
}

const char *kdra_published_result() {
    return t_result ? t_result.get() : t_short;
}

const char *kdra_published_error() {
    return t_error;
}
