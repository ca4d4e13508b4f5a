// JSON string literals and percent-encoding.
#include "base/encode.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/alloc.h"
#include "base/text.h"

namespace {

const char hex_upper[] = "0123456789ABCDEF";
const char hex_lower[] = "0123456789abcdef";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// What the JSON string writer does with each byte: plain bytes are copied in
// runs; the others end the run.
enum : unsigned char { plain = 0, escaped = 1, multibyte = 2, terminator = 3 };

constexpr unsigned char byte_class(unsigned c) {
    if (c == 0)
        return terminator;
    if (c < 0x20 || c == '"' || c == '\\' || c == 0x7f)
        return escaped;
    return c >= 0x80 ? multibyte : plain;
}

struct class_table {
    unsigned char c[256];
    constexpr class_table() : c() {
        for (unsigned i = 0; i < 256; ++i)
            c[i] = byte_class(i);
    }
};
constexpr class_table json_class;

constexpr uint64_t ones = 0x0101010101010101u;
constexpr uint64_t highs = 0x8080808080808080u;

// True when any of the eight bytes is not plain ASCII: below 0x20, a double
// quote, a backslash, 0x7F or above. May only err towards true.
inline bool has_special(uint64_t x) {
    uint64_t below = (x - ones * 0x20) & ~x;
    uint64_t q = x ^ (ones * '"');
    uint64_t s = x ^ (ones * '\\');
    uint64_t quote = (q - ones) & ~q;
    uint64_t slash = (s - ones) & ~s;
    uint64_t high = (x + ones) | x;
    return ((below | quote | slash | high) & highs) != 0;
}

// The well-formed UTF-8 sequence that starts at p (a byte of 0x80 or more):
// its length, or 0 when it is ill-formed, with *subpart the length of its
// maximal subpart (at least 1), which is replaced as a whole.
size_t utf8_sequence(const unsigned char *p, const unsigned char *end, size_t *subpart) {
    unsigned c = p[0];
    size_t trail;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        trail = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        trail = 2;
        if (c == 0xE0)
            lo = 0xA0; // overlong below U+0800
        else if (c == 0xED)
            hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        trail = 3;
        if (c == 0xF0)
            lo = 0x90; // overlong below U+10000
        else if (c == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        *subpart = 1; // a stray continuation byte, C0, C1 or F5 to FF
        return 0;
    }
    size_t i = 1;
    for (; i <= trail && p + i < end; ++i) {
        unsigned d = p[i];
        if (d < lo || d > hi)
            break;
        lo = 0x80;
        hi = 0xBF;
    }
    if (i > trail)
        return i;
    *subpart = i;
    return 0;
}

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

// Writes the escape of a byte that needs one into esc; answers its length:
// the short forms for tab, line feed, carriage return, quote and backslash,
// \u00XX (lower-case hex) for the other control bytes and 0x7F.
size_t escape(unsigned char c, char (&esc)[7]) {
    esc[0] = '\\';
    switch (c) {
    case '\t':
        esc[1] = 't';
        return 2;
    case '\n':
        esc[1] = 'n';
        return 2;
    case '\r':
        esc[1] = 'r';
        return 2;
    case '"':
    case '\\':
        esc[1] = static_cast<char>(c);
        return 2;
    default:
        std::memcpy(esc + 1, "u00", 3);
        esc[4] = hex_lower[c >> 4];
        esc[5] = hex_lower[c & 0xf];
        return 6;
    }
}

#ifdef __SSE2__
// Bit i set for each byte i of the sixteen at p that is not plain.
inline unsigned special_mask(const unsigned char *p) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Bytes below 0x20 or from 0x7F up: x + 0x01 taken as signed is below
    // 0x21 + 0x01 (0x20 and above stay, 0x7F wraps to 0x80 and turns negative).
    __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(1));
    __m128i outside = _mm_cmplt_epi8(shifted, _mm_set1_epi8(0x21));
    __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    __m128i slash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(outside, _mm_or_si128(quote, slash))));
}
#endif

// The length of the leading run of plain bytes of p[0..n): printable ASCII
// other than the quote and the backslash. Sixteen or eight bytes at a time.
size_t plain_run(const unsigned char *p, size_t n) {
    size_t i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        if (unsigned m = special_mask(p + i))
            return i + static_cast<size_t>(__builtin_ctz(m));
    }
    if (n >= 16) {
        // The last bytes, read as the sixteen that end with them.
        unsigned m = special_mask(p + n - 16) >> (16 - (n - i));
        return m ? i + static_cast<size_t>(__builtin_ctz(m)) : n;
    }
#endif
    uint64_t x;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&x, p + i, 8);
        if (has_special(x))
            break;
    }
    while (i < n && json_class.c[p[i]] == plain)
        ++i;
    return i;
}

// Writes the escaped content of p[0..n) at b->len. The caller made room for
// n bytes plus `after` more and the NUL; an escape or a replacement longer
// than its input asks for more. Sets b->len; false when memory is short.
bool json_body(kdra_buf *b, const unsigned char *p, size_t n, size_t after) {
    const unsigned char *end = p + n;
    const unsigned char *run = p;
    char *w = b->str + b->len;
    p += plain_run(p, n);
    if (p == end) {
        kdra_copy(w, reinterpret_cast<const char *>(run), n);
        b->len += n;
        return true;
    }
    // Appends k output bytes that stand for `used` input bytes at p.
    auto put = [&](const char *bytes, size_t k, size_t used) -> bool {
        size_t at = static_cast<size_t>(w - b->str);
        if (k > used) {
            // What is written so far counts as text, so that it moves with
            // the rest when the text leaves a borrowed area.
            b->len = at;
            if (!kdra_buf_capacity(b, at + k + static_cast<size_t>(end - p) - used + after + 1))
                return false;
        }
        w = b->str + at;
        kdra_copy(w, bytes, k);
        w += k;
        p += used;
        run = p;
        return true;
    };
    while (p < end) {
        unsigned char c = *p;
        unsigned char cls = json_class.c[c];
        if (cls == plain) {
            p += plain_run(p, static_cast<size_t>(end - p));
            continue;
        }
        size_t subpart = 1;
        if (cls == multibyte) {
            size_t k = utf8_sequence(p, end, &subpart);
            if (k) {
                p += k;
                continue;
            }
        }
        size_t r = static_cast<size_t>(p - run);
        kdra_copy(w, reinterpret_cast<const char *>(run), r);
        w += r;
        run = p;
        if (cls == terminator) {
            end = p; // the text ends at its first NUL
            break;
        }
        bool ok;
        if (cls == multibyte) {
            ok = put(replacement, 3, subpart);
        } else {
            char esc[7];
            ok = put(esc, escape(c, esc), 1);
        }
        if (!ok)
            return false;
    }
    size_t r = static_cast<size_t>(end - run);
    kdra_copy(w, reinterpret_cast<const char *>(run), r);
    w += r;
    b->len = static_cast<size_t>(w - b->str);
    return true;
}

} // namespace

bool kdra_buf_json_chars(kdra_buf *b, const char *text, size_t n) {
    if (!b || !text || n > SIZE_MAX / 2 - b->len || !kdra_buf_capacity(b, b->len + n + 1))
        return false;
    size_t len = b->len;
    bool ok = json_body(b, reinterpret_cast<const unsigned char *>(text), n, 0);
    if (!ok)
        b->len = len;
    b->str[b->len] = '\0';
    return ok;
}

bool kdra_buf_json_strn(kdra_buf *b, const char *text, size_t n) {
    if (!text)
        return kdra_buf_add(b, "null", 4);
    if (!b || n > SIZE_MAX / 2 - b->len || !kdra_buf_capacity(b, b->len + n + 3))
        return false;
    size_t len = b->len;
    b->str[b->len++] = '"';
    bool ok = json_body(b, reinterpret_cast<const unsigned char *>(text), n, 1);
    if (ok)
        b->str[b->len++] = '"';
    else
        b->len = len;
    b->str[b->len] = '\0';
    return ok;
}

bool kdra_buf_json_str(kdra_buf *b, const char *text) {
    return kdra_buf_json_strn(b, text, text ? std::strlen(text) : 0);
}

char *kdra_url_encode(const char *value) {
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

bool kdra_buf_form(kdra_buf *b, const char *name, const char *value) {
    if (!b || !name)
        return false;
    kdra_cstr enc(kdra_url_encode(value));
    return enc && kdra_buf_adds(b, name) && kdra_buf_add(b, "=", 1) && kdra_buf_adds(b, enc.get());
}

bool kdra_buf_query(kdra_buf *b, const char *name, const char *value) {
    if (!b || !name)
        return false;
    const char *sep = (b->str && std::memchr(b->str, '?', b->len)) ? "&" : "?";
    return kdra_buf_adds(b, sep) && kdra_buf_form(b, name, value);
}

bool kdra_url_unreserved(unsigned char c) {
    return unreserved(c);
}

const char *kdra_json_escape(unsigned char c, char (&scratch)[7]) {
    if (json_class.c[c] != escaped)
        return nullptr;
    size_t k = escape(c, scratch);
    scratch[k] = '\0';
    return scratch;
}
