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

// Moves the text to a heap block of cap bytes, or reallocates it there.
bool move_to(kdra_buf *b, size_t cap) {
    // Owned text grows through realloc. When str is null the new block's first byte is set, so the
    // text stays a valid empty string.
    if (!b->borrowed) {
        char *p = static_cast<char *>(kdra_realloc(b->str, cap));
        if (!p)
            return false;
        if (!b->str)
            p[0] = '\0';
        b->str = p;
        b->cap = cap;
        return true;
    }
    // A borrowed area is never freed or resized, so its text and terminator are copied to a new
    // heap block, which the record then owns.
    char *p = static_cast<char *>(kdra_malloc(cap));
    if (!p)
        return false;
    std::memcpy(p, b->str, b->len + 1);
    *b = kdra_buf{p, b->len, cap, false};
    return true;
}

} // namespace

void kdra_buf_borrow(kdra_buf *b, char *area, size_t cap) {
    area[0] = '\0';
    *b = kdra_buf{area, 0, cap, true};
}

bool kdra_buf_grow(kdra_buf *b, size_t need) {
    if (!b)
        return false;
    if (b->cap >= need)
        return true;
    // For example, cap 0 and need 1000 go 256, 512, 1024.
    size_t cap = b->cap ? b->cap : first_block;
    while (cap < need) {
        if (cap >= (size_t{1} << 62))
            return false; // doubling would reach 2^63
        cap *= 2;
    }
    return move_to(b, cap);
}

// The appender's way when the text must first grow.
bool kdra_buf_add_grown(kdra_buf *b, const void *bytes, size_t n) {
    // The overflow test comes first, so b->len + n + 1 cannot wrap.
    if (!b || n > SIZE_MAX - b->len - 1 || !kdra_buf_capacity(b, b->len + n + 1))
        return false;
    if (n)
        std::memcpy(b->str + b->len, bytes, n);
    b->len += n;
    b->str[b->len] = '\0';
    return true;
}

bool kdra_buf_reserve(kdra_buf *b, size_t n) {
    if (!b || n > SIZE_MAX - b->len - 1)
        return false;
    size_t need = b->len + n + 1;
    // Grows to exactly need, with no doubling; later growth doubles from there.
    return b->cap >= need || move_to(b, need);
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
    // Most texts fit in the 512 bytes on the stack. Otherwise n gives the exact size, and the text
    // is formatted again with a fresh va_list.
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

char *kdra_buf_release(kdra_buf *b) {
    if (!b)
        return nullptr;
    // A borrowed area stays with its owner, so the text is copied to the heap; that copy may be
    // null when memory is short.
    if (b->borrowed) {
        char *copy = kdra_strndup(b->str, b->len);
        *b = kdra_buf{};
        return copy;
    }
    char *text = b->str;
    size_t unused = text ? b->cap - b->len - 1 : 0;
    // For example, len 100 and cap 8192 leave 8091 unused, which is more than 4096 and more than
    // 12, so the block is trimmed to 101 bytes.
    if (unused > 4096 && unused > b->len / 8) {
        // A failed trim keeps the larger block, which is as good.
        if (char *p = static_cast<char *>(kdra_realloc(text, b->len + 1)))
            text = p;
    }
    *b = kdra_buf{};
    return text;
}

void kdra_buf_free(kdra_buf *b) {
    if (!b)
        return;
    // A borrowed area belongs to whoever lent it, so only owned text is freed.
    if (!b->borrowed)
        std::free(b->str);
    *b = kdra_buf{};
}
