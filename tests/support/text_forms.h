// The forms the library writes texts in, built independently of its code:
// percent-encoding and JSON string literals.
#pragma once

#include <cstdio>
#include <string>

// All but A-Z a-z 0-9 - . _ ~ as %XX, upper-case hex as the library writes
// it, or lower-case.
inline std::string percent_encoded(const std::string &s, bool lower_hex = false) {
    const char *hex = lower_hex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : s) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

// s as a JSON string literal, quotes included, escaped as the library's
// writer escapes it.
inline std::string json_quoted(const std::string &s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            r += "\\\"";
            break;
        case '\\':
            r += "\\\\";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        case '\t':
            r += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char u[8];
                std::snprintf(u, sizeof u, "\\u%04x", c);
                r += u;
            } else {
                r += static_cast<char>(c);
            }
        }
    }
    return r + "\"";
}
