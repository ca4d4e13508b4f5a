/*
 * Makes text printable by walking it one UTF-8 sequence at a time with utf8_sequence, handing each
 * control character or invalid byte to an escape callback and copying everything else unchanged.
 * visible and visible_json share that walk and differ only in the callback, which gets the byte or
 * C1 code point and whether it was a stray byte. invalid_utf8_at uses the same validator to report
 * the first bad offset.
 */
#include "visible.h"

namespace kdra_cli {

namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// Writes the hex digits from the most significant nibble down: value 0x9b with 4 digits shifts by
// 12, 8, 4 and 0 and gives "009b".
void add_escape(std::string &out, const char *prefix, unsigned value, int digits) {
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex_digits[(value >> shift) & 15];
}

bool c0_or_del(unsigned char c) {
    // Tab is the only C0 byte left as it is; line feed and carriage return are escaped too.
    return (c < 0x20 && c != '\t') || c == 0x7f;
}

template <class Escape> std::string escape_controls(std::string_view text, Escape escape) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        // Zero means no valid sequence starts at i, so only that one byte is escaped and the walk
        // resumes at the next byte, which may itself start a valid sequence.
        size_t n = utf8_sequence(text, i);
        if (n == 0) {
            escape(out, c, true);
            ++i;
        } else if (n == 1 && c0_or_del(c)) {
            escape(out, c, false);
            ++i;
        } else if (n == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) {
            // A two-byte sequence led by 0xc2 with a second byte below 0xa0 encodes U+0080 to
            // U+009F, and that code point equals the second byte, so 0xc2 0x9b is passed on as
            // 0x9b.
            escape(out, static_cast<unsigned char>(text[i + 1]), false);
            i += 2;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

// Requires i < text.size(). Lead bytes 0x80 to 0xc1 and 0xf5 to 0xff fall to the last branch; the
// lead byte narrows the range allowed for the second byte, and later bytes need only be
// continuation bytes.
size_t utf8_sequence(std::string_view text, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char lo = 0x80, hi = 0xbf; // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        if (c == 0xe0)
            lo = 0xa0; // overlong
        else if (c == 0xed)
            hi = 0x9f; // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        if (c == 0xf0)
            lo = 0x90; // overlong
        else if (c == 0xf4)
            hi = 0x8f; // above U+10FFFF
    } else {
        return 0;
    }
    // The length test runs first, so the reads below never go past the end; 0xe0 0x80 0x80 fails
    // here because 0x80 is below the 0xa0 bound.
    if (text.size() - i < n || at(i + 1) < lo || at(i + 1) > hi)
        return 0;
    for (size_t k = 2; k < n; ++k)
        if ((at(i + k) & 0xc0) != 0x80)
            return 0;
    return n;
}

size_t invalid_utf8_at(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8_sequence(text, i);
        if (n == 0)
            return i;
        i += n;
    }
    return std::string_view::npos;
}

std::string visible(std::string_view text) {
    return escape_controls(text, [](std::string &out, unsigned char c, bool stray) {
        if (stray || c < 0x80)
            add_escape(out, "\\x", c, 2);
        else
            add_escape(out, "\\u", c, 4);
    });
}

std::string visible_json(std::string_view text) {
    return escape_controls(text, [](std::string &out, unsigned char c, bool stray) {
        if (stray)
            out += "\\ufffd";
        else
            add_escape(out, "\\u", c, 4);
    });
}

} // namespace kdra_cli
