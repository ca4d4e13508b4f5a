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

// Copies n bytes between places that do not overlap. Most texts the writers
// copy are short (names, ids, runs between escapes): those take a few loads
// and stores inline, where a call to memcpy would cost more than the copy.
inline void kdra_copy(char *to, const char *from, size_t n) {
    if (n > 32) {
        __builtin_memcpy(to, from, n);
    } else if (n >= 16) {
        char a[16], z[16];
        __builtin_memcpy(a, from, 16);
        __builtin_memcpy(z, from + n - 16, 16);
        __builtin_memcpy(to, a, 16);
        __builtin_memcpy(to + n - 16, z, 16);
    } else if (n >= 8) {
        uint64_t a, z;
        __builtin_memcpy(&a, from, 8);
        __builtin_memcpy(&z, from + n - 8, 8);
        __builtin_memcpy(to, &a, 8);
        __builtin_memcpy(to + n - 8, &z, 8);
    } else if (n >= 4) {
        uint32_t a, z;
        __builtin_memcpy(&a, from, 4);
        __builtin_memcpy(&z, from + n - 4, 4);
        __builtin_memcpy(to, &a, 4);
        __builtin_memcpy(to + n - 4, &z, 4);
    } else if (n) {
        char a = from[0], m = from[n / 2], z = from[n - 1];
        to[0] = a;
        to[n / 2] = m;
        to[n - 1] = z;
    }
}

// Starts an empty buffer on area (cap bytes, at least 1), which it writes
// into but never frees or grows.
void kdra_buf_borrow(kdra_buf *b, char *area, size_t cap);

// Appenders answer true, or false when memory is short, the buffer is NULL
// or formatting failed. A failed kdra_buf_add changes nothing; a composite
// appender may leave a partial addition, after which callers give up.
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
// The writers below are inline: a listing calls them several times per
// entry, and most calls only copy a few bytes.
[[nodiscard]] bool kdra_buf_add_grown(kdra_buf *b, const void *bytes, size_t n);
[[nodiscard]] inline bool kdra_buf_add(kdra_buf *b, const void *bytes, size_t n) {
    // No object is larger than PTRDIFF_MAX; saying so keeps compilers from
    // warning about a copy of such a size on this path.
    if (!b || n > PTRDIFF_MAX || b->cap <= b->len || n >= b->cap - b->len)
        return kdra_buf_add_grown(b, bytes, n);
    kdra_copy(b->str + b->len, static_cast<const char *>(bytes), n);
    b->len += n;
    b->str[b->len] = '\0';
    return true;
}
// The decimal digits of v (a minus sign first when negative).
[[nodiscard]] inline bool kdra_buf_add_i64(kdra_buf *b, int64_t v) {
    static constexpr char pairs[] = "00010203040506070809101112131415161718192021222324"
                                    "25262728293031323334353637383940414243444546474849"
                                    "50515253545556575859606162636465666768697071727374"
                                    "75767778798081828384858687888990919293949596979899";
    char digits[24];
    char *end = digits + sizeof digits;
    char *p = end;
    uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    while (u >= 100) {
        size_t two = static_cast<size_t>(u % 100) * 2;
        u /= 100;
        p -= 2;
        __builtin_memcpy(p, pairs + two, 2);
    }
    if (u >= 10) {
        p -= 2;
        __builtin_memcpy(p, pairs + u * 2, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (v < 0)
        *--p = '-';
    return kdra_buf_add(b, p, static_cast<size_t>(end - p));
}
// A copy of the n bytes at offset at of the buffer's own text.
[[nodiscard]] inline bool kdra_buf_repeat(kdra_buf *b, size_t at, size_t n) {
    if (!b || at > b->len || n > b->len - at || !kdra_buf_capacity(b, b->len + n + 1))
        return false;
    kdra_copy(b->str + b->len, b->str + at, n);
    b->len += n;
    b->str[b->len] = '\0';
    return true;
}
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
