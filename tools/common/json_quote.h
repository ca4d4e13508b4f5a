// A text as a JSON string literal, for the host-side programs (the kdra
// command and the service double) that build small JSON texts by hand.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kdra_tools {

// `text` with quotes, backslashes and control characters escaped, quotes
// included. Other bytes pass as they are.
inline std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace kdra_tools
