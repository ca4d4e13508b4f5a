// The growable text buffer. Nothing here allocates through operator new or
// throws.
#pragma once

#include <cstddef>
#include <cstdint>

// Growable byte buffer. An all-zero record is empty and valid; after any
// successful append str is NUL-terminated and len + 1 <= cap. Owns str,
// unless it was started on a borrowed area (kdra_buf_borrow): then str is
// that area until the text outgrows it and moves to the heap.
struct kdra_buf {
    char *str;
    size_t len;
    size_t cap;
    bool borrowed;
};

// Starts an empty buffer on area (cap bytes, at least 1), which it writes
// into but never frees or grows.
void kdra_buf_borrow(kdra_buf *b, char *area, size_t cap);

// Appenders answer true, or false when memory is short, the buffer is NULL
// or formatting failed. A failed kdra_buf_add changes nothing; a composite
// appender may leave a partial addition, after which callers give up.
[[nodiscard]] bool kdra_buf_add(kdra_buf *b, const void *bytes, size_t n);
[[nodiscard]] bool kdra_buf_adds(kdra_buf *b, const char *text);
[[nodiscard]] bool kdra_buf_addf(kdra_buf *b, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
// Room for n more bytes after the text, allocated at once to exactly that
// size: for a buffer sized up front from an estimate. Later growth doubles
// from there.
[[nodiscard]] bool kdra_buf_reserve(kdra_buf *b, size_t n);
// A capacity of at least need bytes, grown the usual way (256 bytes first,
// then doubling); the text is kept and nothing else changes.
[[nodiscard]] bool kdra_buf_grow(kdra_buf *b, size_t need);
[[nodiscard]] inline bool kdra_buf_capacity(kdra_buf *b, size_t need) {
    return (b && b->cap >= need) || kdra_buf_grow(b, need);
}
// The decimal digits of v (a minus sign first when negative).
[[nodiscard]] bool kdra_buf_add_i64(kdra_buf *b, int64_t v);
// A copy of the n bytes at offset at of the buffer's own text.
[[nodiscard]] bool kdra_buf_repeat(kdra_buf *b, size_t at, size_t n);
// A string literal, with the common case (room enough) inline.
template <size_t N> [[nodiscard]] inline bool kdra_buf_lit(kdra_buf *b, const char (&text)[N]) {
    if (b && b->str && b->cap - b->len > N - 1) {
        __builtin_memcpy(b->str + b->len, text, N - 1);
        b->len += N - 1;
        b->str[b->len] = '\0';
        return true;
    }
    return kdra_buf_add(b, text, N - 1);
}
// Hands the text over to the caller (NULL when nothing was ever appended)
// and returns the record to empty. A block of which much is unused is first
// trimmed to the text; text on a borrowed area is copied to the heap (NULL
// when memory is short).
char *kdra_buf_release(kdra_buf *b);
// Releases str and returns the record to empty; safe to call again.
void kdra_buf_free(kdra_buf *b);

// A kdra_buf released when the owner goes out of scope.
struct kdra_buf_owner {
    kdra_buf b{};
    kdra_buf_owner() noexcept = default;
    kdra_buf_owner(const kdra_buf_owner &) = delete;
    kdra_buf_owner &operator=(const kdra_buf_owner &) = delete;
    ~kdra_buf_owner() { kdra_buf_free(&b); }
    kdra_buf *operator&() noexcept { return &b; }
    const char *c_str() const noexcept { return b.str ? b.str : ""; }
};
