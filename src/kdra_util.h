// Text helpers shared by every module: the growable text buffer with its JSON
// and URL encoders, heap copies, bounded messages, and small RAII owners.
// Nothing here allocates through operator new or throws.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Growable byte buffer. An all-zero record is empty and valid; after any
// successful append str is NUL-terminated and len + 1 <= cap. Owns str.
struct kdra_buf {
    char *str;
    size_t len;
    size_t cap;
};

// Appenders answer 0, or -1 when memory is short, the buffer is NULL or
// formatting failed. A failed kdra_buf_add changes nothing; a composite
// appender may leave a partial addition, after which callers give up.
int kdra_buf_add(kdra_buf *b, const void *bytes, size_t n);
int kdra_buf_adds(kdra_buf *b, const char *text);
int kdra_buf_addf(kdra_buf *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A JSON string literal with quotes, or null for NULL.
int kdra_buf_json_str(kdra_buf *b, const char *text);
// "?" (or "&" once the text holds a "?"), name, "=", percent-encoded value.
int kdra_buf_query(kdra_buf *b, const char *name, const char *value);
// Releases str and returns the record to empty; safe to call again.
void kdra_buf_free(kdra_buf *b);

// Heap copies with malloc; NULL for NULL input or when memory is short.
char *kdra_strdup(const char *s);
// n + 1 bytes: exactly n bytes copied, then a NUL.
char *kdra_strndup(const char *s, size_t n);
// Percent-encodes all but A-Z a-z 0-9 - . _ ~ into a fresh malloc'd text,
// sized in a first pass. NULL or "" gives "". NULL when memory is short.
char *kdra_url_encode(const char *value);

// Bounded printf into a caller's message buffer: never more than cap bytes,
// always NUL-terminated when cap > 0, longer text cut.
void kdra_msgf(char *msg, size_t cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// RAII owners for the library's malloc'd texts and buffers.
struct kdra_free_deleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

class kdra_cstr {
  public:
    kdra_cstr() noexcept = default;
    explicit kdra_cstr(char *p) noexcept : p_(p) {}
    kdra_cstr(const kdra_cstr &) = delete;
    kdra_cstr &operator=(const kdra_cstr &) = delete;
    kdra_cstr(kdra_cstr &&o) noexcept : p_(o.release()) {}
    kdra_cstr &operator=(kdra_cstr &&o) noexcept {
        reset(o.release());
        return *this;
    }
    ~kdra_cstr() { std::free(p_); }
    char *get() const noexcept { return p_; }
    char *release() noexcept {
        char *p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(char *p = nullptr) noexcept {
        std::free(p_);
        p_ = p;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

  private:
    char *p_ = nullptr;
};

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
