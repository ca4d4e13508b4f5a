// Text buffer, encoders, heap copies and bounded messages.
#include "kdra_util.h"

#include "kdra_alloc.h"

#include <cstdio>
#include <cstring>

namespace {

const char hex_upper[] = "0123456789ABCDEF";
const char hex_lower[] = "0123456789abcdef";

// Capacity of a buffer's first allocation; later growth doubles it.
constexpr size_t first_block = 256;

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The escape for a byte of a JSON string, or NULL when it goes out as it is.
// Control bytes without a short escape get \u00XX in *scratch.
const char *json_escape(unsigned char c, char (&scratch)[7]) {
    switch (c) {
    case '\t':
        return "\\t";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    default:
        break;
    }
    if (c < 0x20 || c == 0x7f) {
        std::memcpy(scratch, "\\u00", 4);
        scratch[4] = hex_lower[c >> 4];
        scratch[5] = hex_lower[c & 0xf];
        scratch[6] = '\0';
        return scratch;
    }
    return nullptr;
}

} // namespace

int kdra_buf_add(kdra_buf *b, const void *bytes, size_t n) {
    if (!b)
        return -1;
    // Rejects a length whose sum with len and the NUL would wrap, before need is computed.
    if (n > SIZE_MAX - b->len - 1)
        return -1;
    size_t need = b->len + n + 1;
    if (b->cap < need) {
        size_t cap = b->cap ? b->cap : first_block;
        // Doubles from the current capacity (or 256) until need fits: len 300 plus 100 bytes needs
        // 401, so 256 grows to 512.
        while (cap < need) {
            if (cap >= (size_t{1} << 62))
                return -1; // doubling would reach 2^63
            cap *= 2;
        }
        // On failure the old block and all three fields stay as they were, so a failed append
        // leaves the buffer intact.
        char *p = static_cast<char *>(kdra_realloc(b->str, cap));
        if (!p)
            return -1;
        b->str = p;
        b->cap = cap;
    }
    if (n)
        std::memcpy(b->str + b->len, bytes, n);
    b->len += n;
    b->str[b->len] = '\0';
    return 0;
}

int kdra_buf_adds(kdra_buf *b, const char *text) {
    if (!text)
        return -1;
    return kdra_buf_add(b, text, std::strlen(text));
}

int kdra_buf_addf(kdra_buf *b, const char *fmt, ...) {
    if (!b)
        return -1;
    char local[512];
    va_list ap;
    va_start(ap, fmt);
    // Most texts fit the 512-byte stack buffer; a longer one is measured here and formatted again
    // into an exact heap block.
    int n = std::vsnprintf(local, sizeof local, fmt, ap);
    va_end(ap);
    if (n < 0)
        return -1;
    if (static_cast<size_t>(n) < sizeof local)
        return kdra_buf_add(b, local, static_cast<size_t>(n));
    kdra_cstr big(static_cast<char *>(kdra_malloc(static_cast<size_t>(n) + 1)));
    if (!big)
        return -1;
    // The first pass consumed ap, so it is started afresh before the second.
    va_start(ap, fmt);
    int m = std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    // A length that differs between the two passes is treated as failure.
    if (m != n)
        return -1;
    return kdra_buf_add(b, big.get(), static_cast<size_t>(n));
}

int kdra_buf_json_str(kdra_buf *b, const char *text) {
    if (!text)
        return kdra_buf_add(b, "null", 4);
    if (kdra_buf_add(b, "\"", 1))
        return -1;
    const char *run = text;
    const char *p = text;
    char scratch[7];
    // Plain bytes are added in runs between escapes rather than one at a time.
    for (; *p; ++p) {
        const char *esc = json_escape(static_cast<unsigned char>(*p), scratch);
        if (!esc)
            continue;
        if (kdra_buf_add(b, run, static_cast<size_t>(p - run)) || kdra_buf_adds(b, esc))
            return -1;
        run = p + 1;
    }
    if (kdra_buf_add(b, run, static_cast<size_t>(p - run)))
        return -1;
    return kdra_buf_add(b, "\"", 1);
}

char *kdra_url_encode(const char *value) {
    // The first pass sizes the result at three bytes per escaped byte, so "a b" needs 5 plus the
    // NUL and becomes "a%20b".
    size_t n = 0;
    if (value)
        for (const char *p = value; *p; ++p)
            n += unreserved(static_cast<unsigned char>(*p)) ? 1 : 3;
    char *out = static_cast<char *>(kdra_malloc(n + 1));
    if (!out)
        return nullptr;
    char *w = out;
    if (value) {
        for (const char *p = value; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (unreserved(c)) {
                *w++ = static_cast<char>(c);
            } else {
                *w++ = '%';
                *w++ = hex_upper[c >> 4];
                *w++ = hex_upper[c & 0xf];
            }
        }
    }
    *w = '\0';
    return out;
}

int kdra_buf_query(kdra_buf *b, const char *name, const char *value) {
    if (!b || !name)
        return -1;
    kdra_cstr enc(kdra_url_encode(value));
    if (!enc)
        return -1;
    // Whether a "?" is already present is judged over all len bytes; values appended here cannot
    // add one, since "?" is encoded as %3F.
    const char *sep = (b->str && std::memchr(b->str, '?', b->len)) ? "&" : "?";
    if (kdra_buf_adds(b, sep) || kdra_buf_adds(b, name) || kdra_buf_add(b, "=", 1) ||
        kdra_buf_adds(b, enc.get()))
        return -1;
    return 0;
}

void kdra_buf_free(kdra_buf *b) {
    if (!b)
        return;
    std::free(b->str);
    b->str = nullptr;
    b->len = 0;
    b->cap = 0;
}

char *kdra_strdup(const char *s) {
    if (!s)
        return nullptr;
    return kdra_strndup(s, std::strlen(s));
}

char *kdra_strndup(const char *s, size_t n) {
    // SIZE_MAX is refused because n + 1 would wrap to a zero-byte allocation.
    if (!s || n == SIZE_MAX)
        return nullptr;
    char *p = static_cast<char *>(kdra_malloc(n + 1));
    if (!p)
        return nullptr;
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
    // On a formatting error the message is made empty, so callers never see half-written text.
    if (n < 0)
        msg[0] = '\0';
}
