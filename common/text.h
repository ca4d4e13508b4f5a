// Small text helpers shared by the host-side programs and libraries (the
// kdra command, the HTTP transport, the service double, the player plug-in).
// They are not part of libkdra, which has its own encoders.
#pragma once

#include <string>
#include <string_view>

namespace kdra_common {

// Percent-encodes every byte except letters, digits and "-._~" (upper-case
// hex, as libkdra writes it).
std::string pct_encode(std::string_view text);

// Decodes each well-formed "%XX"; a "%" not followed by two hex digits is
// kept as it is. "+" is not a space here.
std::string pct_decode(std::string_view text);

// `text` as a JSON string literal, quotes included: quotes, backslashes,
// control characters and DEL escaped as libkdra's own writer escapes them.
// Other bytes pass as they are.
std::string json_quote(std::string_view text);

// The bytes as lower-case hex, two digits each.
std::string hex_encode(std::string_view bytes);

} // namespace kdra_common
