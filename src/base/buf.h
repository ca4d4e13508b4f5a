// The growable text buffer. Nothing here allocates through operator new or
// throws.
#pragma once

#include <cstddef>

// Growable byte buffer. An all-zero record is empty and valid; after any
// successful append str is NUL-terminated and len + 1 <= cap. Owns str.
struct kdra_buf {
    char *str;
    size_t len;
    size_t cap;
};

// Appenders answer true, or false when memory is short, the buffer is NULL
// or formatting failed. A failed kdra_buf_add changes nothing; a composite
// appender may leave a partial addition, after which callers give up.
[[nodiscard]] bool kdra_buf_add(kdra_buf *b, const void *bytes, size_t n);
[[nodiscard]] bool kdra_buf_adds(kdra_buf *b, const char *text);
[[nodiscard]] bool kdra_buf_addf(kdra_buf *b, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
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
