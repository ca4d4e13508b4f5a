// Per-thread result and error copies, released when the thread ends. The
// error lives in fixed storage and the result is handed over rather than
// copied, so that what a call reports can always be read back.
#include "boundary/results.h"

#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/lock.h"
#include "base/text.h"

namespace {

// The last result is result when set, else short_text.
struct thread_results {
    kdra_cstr result;
    char short_text[512];
    char error[kdra_error_cap];
};
thread_local thread_results t_results;

// This thread's record.
thread_results &mine() {
    return kdra_pinned(t_results);
}

void set_error(thread_results &r, const char *error) {
    // A bounded copy, cut to the storage as a formatted print would cut it.
    size_t n = error ? strnlen(error, sizeof r.error - 1) : 0;
    std::memcpy(r.error, error ? error : "", n);
    r.error[n] = '\0';
}

} // namespace

void kdra_publish_failure(const char *error) {
    thread_results &r = mine();
    set_error(r, error);
    r.result.reset();
    r.short_text[0] = '\0';
}

void kdra_publish_success(char *result) {
    thread_results &r = mine();
    r.error[0] = '\0';
    r.result.reset(result);
    r.short_text[0] = '\0';
}

bool kdra_publish_success_copy(const char *text, size_t len) {
    thread_results &r = mine();
    if (len < sizeof r.short_text) {
        r.result.reset();
        std::memcpy(r.short_text, text, len);
        r.short_text[len] = '\0';
    } else {
        // A block the call has just used (see kdra_spare_put), else the
        // previous long result's, takes the new one: both are in memory.
        size_t cap = 0;
        char *copy = static_cast<char *>(kdra_spare_take(len + 1, &cap));
        if (copy) {
            r.result.reset();
            // Much room to spare is trimmed; a failed trim keeps the block.
            if (cap - (len + 1) > (len + 1) / 4)
                if (char *p = static_cast<char *>(kdra_realloc(copy, len + 1)))
                    copy = p;
        } else {
            copy = static_cast<char *>(kdra_realloc(r.result.get(), len + 1));
            if (!copy)
                return false;
            r.result.release();
        }
        std::memcpy(copy, text, len);
        copy[len] = '\0';
        r.result.reset(copy);
        r.short_text[0] = '\0';
    }
    r.error[0] = '\0';
    return true;
}

void kdra_publish_recycle(const char *a, size_t a_len, const char *b, size_t b_len, const char *out,
                          size_t out_cap) {
    thread_results &r = mine();
    char *block = r.result.get();
    if (!block)
        return;
    size_t cap = kdra_usable_size(block);
    auto at = reinterpret_cast<uintptr_t>(block);
    auto o = reinterpret_cast<uintptr_t>(out);
    bool out_shared = o < at + cap && at < o + out_cap;
    if (out_shared || kdra_overlaps(a, a_len, block, cap) || kdra_overlaps(b, b_len, block, cap))
        return;
    kdra_spare_put(r.result.release());
    r.short_text[0] = '\0';
}

void kdra_publish_error(const char *error) {
    set_error(mine(), error);
}

const char *kdra_published_result() {
    thread_results &r = mine();
    return r.result ? r.result.get() : r.short_text;
}

const char *kdra_published_error() {
    return mine().error;
}
