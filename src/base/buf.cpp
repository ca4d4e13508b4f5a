// The growable text buffer.
#include "base/buf.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/text.h"

namespace {
constexpr size_t first_block = 256;
} // namespace

bool kdra_buf_add(kdra_buf *b, const void *bytes, size_t n) {
    if (!b)
        return false;
    if (n > SIZE_MAX - b->len - 1)
        return false;
    size_t need = b->len + n + 1;
    if (b->cap < need) {
        size_t cap = b->cap ? b->cap : first_block;
        while (cap < need) {
            if (cap >= (size_t{1} << 62))
                return false; // doubling would reach 2^63
            cap *= 2;
        }
        char *p = static_cast<char *>(kdra_realloc(b->str, cap));
        if (!p)
            return false;
        b->str = p;
        b->cap = cap;
    }
    if (n)
        std::memcpy(b->str + b->len, bytes, n);
    b->len += n;
    b->str[b->len] = '\0';
    return true;
}

bool kdra_buf_adds(kdra_buf *b, const char *text) {
    if (!text)
        return false;
    return kdra_buf_add(b, text, std::strlen(text));
}

bool kdra_buf_addf(kdra_buf *b, const char *fmt, ...) {
    if (!b)
        return false;
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0)
        return false;
    if (static_cast<size_t>(n) < sizeof local)
        return kdra_buf_add(b, local, static_cast<size_t>(n));
    kdra_cstr big(static_cast<char *>(kdra_malloc(static_cast<size_t>(n) + 1)));
    if (!big)
        return false;
    va_start(ap, fmt);
    int m = std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    if (m != n)
        return false;
    return kdra_buf_add(b, big.get(), static_cast<size_t>(n));
}

void kdra_buf_free(kdra_buf *b) {
    if (!b)
        return;
    std::free(b->str);
    b->str = nullptr;
    b->len = 0;
    b->cap = 0;
}
