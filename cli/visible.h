// Text from the service, a link or a file, made safe to print on a terminal:
// control characters are written out as escapes so that a hostile answer
// cannot move the cursor, retitle the window or ring the bell.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kdra_cli {

// Plain text. Every byte below 0x20 but tab, and DEL, becomes "\x" and two
// lower-case hex digits ("\x1b" for ESC, "\x07" for BEL, "\x0a" for a line
// feed); a C1 control (U+0080 to U+009F, two bytes in UTF-8) becomes "\u" and
// four hex digits ("\u009b"); each byte that is not part of valid UTF-8
// becomes "\x" and its two hex digits ("\xff"). Everything else, backslashes
// included, is printed as it is.
std::string visible(std::string_view text);

// JSON text. Control characters (C0, DEL, C1) become JSON escapes ("\u001b",
// "\u009b"), which a JSON reader decodes to the same value, and each byte
// that is not part of valid UTF-8 becomes "\ufffd".
std::string visible_json(std::string_view text);

// The length of the valid UTF-8 sequence that starts at text[i] (1 to 4), or
// 0 when the byte there does not start one.
size_t utf8_sequence(std::string_view text, size_t i);

// The offset of the first byte that is not part of valid UTF-8, or npos.
size_t invalid_utf8_at(std::string_view text);

} // namespace kdra_cli
