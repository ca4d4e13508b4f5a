// Small text helpers: heap copies, bounded messages, ASCII case, the owner
// of a malloc'd text. Nothing here allocates through operator new or throws.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Heap copies with malloc; NULL for NULL input or when memory is short.
char *kdra_strdup(const char *s);
// n + 1 bytes: exactly n bytes copied, then a NUL.
char *kdra_strndup(const char *s, size_t n);

// Bounded printf into a caller's message buffer: never more than cap bytes,
// always NUL-terminated when cap > 0, longer text cut.
void kdra_msgf(char *msg, size_t cap, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// First line of text (leading blanks skipped) into line, cut to cap - 1.
void kdra_first_line(const char *text, char *line, size_t cap);

// ASCII letters without regard to case, whatever the host's locale.
char kdra_ascii_lower(char c);
// True when s starts with lower_prefix (written in lower case), in any case.
bool kdra_starts_with_nocase(const char *s, const char *lower_prefix);

// The file-name part of path: after its last byte that is one of seps.
// Points into path; NULL for NULL.
const char *kdra_base_name(const char *path, const char *seps);

// True when the text at s (NULL: none), n bytes and its NUL, shares a byte
// with area[0..cap).
inline bool kdra_overlaps(const char *s, size_t n, const char *area, size_t cap) {
    if (!s || !area)
        return false;
    auto a = reinterpret_cast<uintptr_t>(s);
    auto o = reinterpret_cast<uintptr_t>(area);
    return a < o + cap && o < a + n + 1;
}

// Owner of a malloc'd text, freed when it goes out of scope.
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
