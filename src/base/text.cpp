// Heap copies, bounded messages and ASCII helpers.
#include "base/text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"

char *kdra_strdup(const char *s) {
    if (!s)
        return nullptr;
    return kdra_strndup(s, std::strlen(s));
}

char *kdra_strndup(const char *s, size_t n) {
    // A length of SIZE_MAX is refused because n + 1 would wrap to 0, asking for a zero-byte block
    // that p[n] would then write past.
    if (!s || n == SIZE_MAX)
        return nullptr;
    char *p = static_cast<char *>(kdra_malloc(n + 1));
    if (!p)
        return nullptr;
    // Exactly n bytes are read from s whatever they hold, so s must have at least n readable
    // bytes; a NUL among them is copied as it is.
    std::memcpy(p, s, n);
    p[n] = '\0';
    return p;
}

void kdra_msgf(char *msg, size_t cap, const char *fmt, ...) {
    if (!msg || cap == 0)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(msg, cap, fmt, ap);
    va_end(ap);
    // vsnprintf answers negative on an encoding error, when the buffer's contents are not
    // dependable, so the message is emptied; a positive n of cap or more only means the text was
    // cut.
    if (n < 0)
        msg[0] = '\0';
}

void kdra_first_line(const char *text, char *line, size_t cap) {
    if (!line || cap == 0)
        return;
    if (!text) {
        line[0] = '\0';
        return;
    }
    // Newlines are skipped here too, so "\n\n  hello\nworld" gives "hello".
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    size_t n = 0;
    // n + 1 < cap keeps one byte for the NUL: cap 1 gives "".
    while (n + 1 < cap && text[n] && text[n] != '\n' && text[n] != '\r') {
        line[n] = text[n];
        ++n;
    }
    line[n] = '\0';
}

char kdra_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool kdra_starts_with_nocase(const char *s, const char *lower_prefix) {
    // The loop ends at the prefix's NUL; if s ends first, its NUL never equals a prefix letter, so
    // the scan stops there.
    for (; *lower_prefix; ++s, ++lower_prefix)
        if (kdra_ascii_lower(*s) != *lower_prefix)
            return false;
    return true;
}

const char *kdra_base_name(const char *path, const char *seps) {
    if (!path)
        return nullptr;
    // The last occurrence of each separator, found by the C library's scan.
    const char *name = path;
    for (const char *sep = seps; *sep; ++sep) {
        const char *at = std::strrchr(path, *sep);
        // The latest position wins whatever the order of seps: "a/b\\c.txt" with "/\\" first takes
        // "b\\c.txt" after '/', then "c.txt" after '\\'. A path ending in a separator gives "".
        if (at && at + 1 > name)
            name = at + 1;
    }
    return name;
}
