// JSON string literals and percent-encoding.
#include "base/encode.h"

#include <cstring>

#include "base/alloc.h"
#include "base/text.h"

namespace {

const char hex_upper[] = "0123456789ABCDEF";
const char hex_lower[] = "0123456789abcdef";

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

bool kdra_buf_json_str(kdra_buf *b, const char *text) {
    if (!text)
        return kdra_buf_add(b, "null", 4);
    if (!kdra_buf_add(b, "\"", 1))
        return false;
    const char *run = text;
    const char *p = text;
    char scratch[7];
    for (; *p; ++p) {
        const char *esc = json_escape(static_cast<unsigned char>(*p), scratch);
        if (!esc)
            continue;
        if (!kdra_buf_add(b, run, static_cast<size_t>(p - run)) || !kdra_buf_adds(b, esc))
            return false;
        run = p + 1;
    }
    return kdra_buf_add(b, run, static_cast<size_t>(p - run)) && kdra_buf_add(b, "\"", 1);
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
