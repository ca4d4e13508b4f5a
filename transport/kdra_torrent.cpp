#include "kdra_torrent.h"

#include "text.h"

#include <openssl/evp.h>

#include <cstddef>
#include <vector>

namespace kdra_curl_detail {
namespace {

// Deep enough for any real torrent; bounds the recursion on hostile input.
constexpr int max_depth = 64;

struct cursor {
    std::string_view d;
    size_t i = 0;

    bool at_end() const { return i >= d.size(); }
    char peek() const { return d[i]; }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// <length>:<bytes>
bool read_string(cursor &c, std::string_view &out) {
    size_t len = 0;
    size_t digits = 0;
    while (!c.at_end() && is_digit(c.peek())) {
        if (++digits > 12)
            return false;
        len = len * 10 + static_cast<size_t>(c.peek() - '0');
        ++c.i;
    }
    if (digits == 0 || c.at_end() || c.peek() != ':')
        return false;
    ++c.i;
    if (len > c.d.size() - c.i)
        return false;
    out = c.d.substr(c.i, len);
    c.i += len;
    return true;
}

// i<optional minus><digits>e
bool skip_integer(cursor &c) {
    ++c.i;
    if (!c.at_end() && c.peek() == '-')
        ++c.i;
    size_t digits = 0;
    while (!c.at_end() && is_digit(c.peek())) {
        ++digits;
        ++c.i;
    }
    if (digits == 0 || c.at_end() || c.peek() != 'e')
        return false;
    ++c.i;
    return true;
}

bool skip_value(cursor &c, int depth) {
    if (c.at_end() || depth > max_depth)
        return false;
    const char t = c.peek();
    if (t == 'i')
        return skip_integer(c);
    if (is_digit(t)) {
        std::string_view s;
        return read_string(c, s);
    }
    if (t == 'l' || t == 'd') {
        ++c.i;
        while (!c.at_end() && c.peek() != 'e') {
            if (t == 'd') {
                std::string_view key;
                if (!read_string(c, key))
                    return false;
            }
            if (!skip_value(c, depth + 1))
                return false;
        }
        if (c.at_end())
            return false;
        ++c.i;
        return true;
    }
    return false;
}

// Calls fn(key, cursor at the value) for each member of the dictionary at c;
// fn must move the cursor past the value and return false on malformed input.
template <class Fn> bool for_each_member(cursor &c, Fn fn) {
    if (c.at_end() || c.peek() != 'd')
        return false;
    ++c.i;
    while (!c.at_end() && c.peek() != 'e') {
        std::string_view key;
        if (!read_string(c, key) || !fn(key, c))
            return false;
    }
    if (c.at_end())
        return false;
    ++c.i;
    return true;
}

void add_tracker(std::vector<std::string_view> &trackers, std::string_view t) {
    if (t.empty())
        return;
    for (std::string_view have : trackers)
        if (have == t)
            return;
    trackers.push_back(t);
}

bool read_announce_list(cursor &c, std::vector<std::string_view> &trackers) {
    if (c.at_end() || c.peek() != 'l')
        return skip_value(c, 1);
    ++c.i;
    while (!c.at_end() && c.peek() != 'e') {
        if (c.peek() != 'l') {
            if (!skip_value(c, 2))
                return false;
            continue;
        }
        ++c.i;
        while (!c.at_end() && c.peek() != 'e') {
            if (is_digit(c.peek())) {
                std::string_view t;
                if (!read_string(c, t))
                    return false;
                add_tracker(trackers, t);
            } else if (!skip_value(c, 3)) {
                return false;
            }
        }
        if (c.at_end())
            return false;
        ++c.i;
    }
    if (c.at_end())
        return false;
    ++c.i;
    return true;
}

bool sha1_hex(std::string_view bytes, std::string &hex) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int md_len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &md_len, EVP_sha1(), nullptr) != 1 ||
        md_len != 20)
        return false;
    static const char digits[] = "0123456789abcdef";
    hex.clear();
    for (unsigned int k = 0; k < md_len; ++k) {
        hex += digits[md[k] >> 4];
        hex += digits[md[k] & 0xf];
    }
    return true;
}

} // namespace

bool torrent_to_magnet(std::string_view data, std::string &magnet) {
    cursor c{data};
    std::string_view info;
    std::vector<std::string_view> trackers;
    bool ok = for_each_member(c, [&](std::string_view key, cursor &v) {
        const size_t start = v.i;
        if (key == "info") {
            if (v.at_end() || v.peek() != 'd' || !skip_value(v, 1))
                return false;
            info = data.substr(start, v.i - start);
            return true;
        }
        if (key == "announce" && !v.at_end() && is_digit(v.peek())) {
            std::string_view t;
            if (!read_string(v, t))
                return false;
            add_tracker(trackers, t);
            return true;
        }
        if (key == "announce-list")
            return read_announce_list(v, trackers);
        return skip_value(v, 1);
    });
    if (!ok || info.empty())
        return false;

    std::string_view name;
    cursor ic{info};
    bool info_ok = for_each_member(ic, [&](std::string_view key, cursor &v) {
        if (key == "name" && !v.at_end() && is_digit(v.peek()))
            return read_string(v, name);
        return skip_value(v, 2);
    });
    if (!info_ok)
        return false;

    std::string hex;
    if (!sha1_hex(info, hex))
        return false;
    std::string m = "magnet:?xt=urn:btih:" + hex;
    if (!name.empty())
        m += "&dn=" + kdra_common::pct_encode(name);
    for (std::string_view t : trackers)
        m += "&tr=" + kdra_common::pct_encode(t);
    magnet = std::move(m);
    return true;
}

} // namespace kdra_curl_detail
