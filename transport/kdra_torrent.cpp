#include "kdra_torrent.h"

#include "text.h"

#include <openssl/evp.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace kdra_curl_detail {
namespace {

// Deep enough for any real torrent (a v2 file tree nests one dictionary per
// folder); bounds the recursion on hostile input.
constexpr int max_depth = 64;

// Longer string lengths cannot describe bytes we hold.
constexpr size_t max_length_digits = 12;

struct cursor {
    std::string_view d;
    size_t i = 0;

    bool at_end() const { return i >= d.size(); }
    char peek() const { return d[i]; }
    bool next_is(char t) const { return !at_end() && peek() == t; }
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Digits in their one canonical form: no leading zero unless the number is
// zero itself. Returns the digits, empty when there are none or they are not
// canonical.
std::string_view read_digits(cursor &c) {
    const size_t start = c.i;
    while (!c.at_end() && is_digit(c.peek()))
        ++c.i;
    std::string_view digits = c.d.substr(start, c.i - start);
    if (digits.size() > 1 && digits[0] == '0')
        return {};
    return digits;
}

// <length>:<bytes>
bool read_string(cursor &c, std::string_view &out) {
    std::string_view digits = read_digits(c);
    if (digits.empty() || digits.size() > max_length_digits || !c.next_is(':'))
        return false;
    ++c.i;
    size_t len = 0;
    for (char ch : digits)
        len = len * 10 + static_cast<size_t>(ch - '0');
    if (len > c.d.size() - c.i)
        return false;
    out = c.d.substr(c.i, len);
    c.i += len;
    return true;
}

// i<optional minus><digits>e; out is the text between "i" and "e", which is
// the one way to write its value ("-0" and leading zeros are refused).
bool read_integer(cursor &c, std::string_view &out) {
    const size_t start = ++c.i;
    const bool negative = c.next_is('-');
    if (negative)
        ++c.i;
    std::string_view digits = read_digits(c);
    if (digits.empty() || (negative && digits == "0") || !c.next_is('e'))
        return false;
    out = c.d.substr(start, c.i - start);
    ++c.i;
    return true;
}

bool skip_value(cursor &c, int depth);

// Calls fn(key, cursor at the value, depth of the value) for each member of
// the dictionary at c, whose keys must stand in strictly increasing byte
// order (so none repeats); fn must move the cursor past the value and return
// false on malformed input.
template <class Fn> bool for_each_member(cursor &c, int depth, Fn fn) {
    if (!c.next_is('d') || depth > max_depth)
        return false;
    ++c.i;
    bool first = true;
    std::string_view prev;
    while (!c.at_end() && c.peek() != 'e') {
        std::string_view key;
        if (!read_string(c, key) || (!first && key <= prev) || !fn(key, c, depth + 1))
            return false;
        prev = key;
        first = false;
    }
    if (c.at_end())
        return false;
    ++c.i;
    return true;
}

// Calls fn(cursor at the item, depth of the item) for each item of the list
// at c; fn must move the cursor past the item.
template <class Fn> bool for_each_item(cursor &c, int depth, Fn fn) {
    if (!c.next_is('l') || depth > max_depth)
        return false;
    ++c.i;
    while (!c.at_end() && c.peek() != 'e')
        if (!fn(c, depth + 1))
            return false;
    if (c.at_end())
        return false;
    ++c.i;
    return true;
}

bool skip_value(cursor &c, int depth) {
    if (c.at_end())
        return false;
    const char t = c.peek();
    if (t == 'i') {
        std::string_view n;
        return read_integer(c, n);
    }
    if (is_digit(t)) {
        std::string_view s;
        return read_string(c, s);
    }
    if (t == 'l')
        return for_each_item(c, depth, skip_value);
    if (t == 'd')
        return for_each_member(c, depth,
                               [](std::string_view, cursor &v, int d) { return skip_value(v, d); });
    return false;
}

// Distinct non-empty tracker URLs in the order they first appear.
struct tracker_list {
    std::vector<std::string_view> order;
    std::unordered_set<std::string_view> seen;

    void add(std::string_view t) {
        if (!t.empty() && seen.insert(t).second)
            order.push_back(t);
    }
};

// A string, or any other value skipped.
bool read_tracker(cursor &c, int depth, tracker_list &trackers) {
    if (c.at_end() || !is_digit(c.peek()))
        return skip_value(c, depth);
    std::string_view t;
    if (!read_string(c, t))
        return false;
    trackers.add(t);
    return true;
}

// A list of tiers, each a list of URLs; anything else is skipped.
bool read_announce_list(cursor &c, int depth, tracker_list &trackers) {
    if (!c.next_is('l'))
        return skip_value(c, depth);
    return for_each_item(c, depth, [&](cursor &tier, int d) {
        if (!tier.next_is('l'))
            return skip_value(tier, d);
        return for_each_item(tier, d,
                             [&](cursor &url, int du) { return read_tracker(url, du, trackers); });
    });
}

// A string value into out; any other value skipped and out left alone.
bool read_string_member(cursor &c, int depth, std::string_view &out, bool &present) {
    if (c.at_end() || !is_digit(c.peek()))
        return skip_value(c, depth);
    present = true;
    return read_string(c, out);
}

bool digest_hex(const EVP_MD *md, std::string_view bytes, std::string &hex) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int sum_len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), sum, &sum_len, md, nullptr) != 1 ||
        sum_len != static_cast<unsigned int>(EVP_MD_get_size(md)))
        return false;
    hex = kdra_common::hex_encode(
        std::string_view(reinterpret_cast<const char *>(sum), static_cast<size_t>(sum_len)));
    return true;
}

struct info_fields {
    std::string_view name;
    std::string_view name_utf8;
    std::string_view meta_version;
    bool has_pieces = false;
    bool has_name = false;
    bool has_name_utf8 = false;
};

bool read_info(cursor &c, int depth, info_fields &f) {
    return for_each_member(c, depth, [&](std::string_view key, cursor &v, int d) {
        if (key == "name")
            return read_string_member(v, d, f.name, f.has_name);
        if (key == "name.utf-8")
            return read_string_member(v, d, f.name_utf8, f.has_name_utf8);
        if (key == "pieces") {
            std::string_view pieces;
            return read_string_member(v, d, pieces, f.has_pieces);
        }
        if (key == "meta version" && v.next_is('i'))
            return read_integer(v, f.meta_version);
        return skip_value(v, d);
    });
}

// Appends "&<param>=<encoded text>" when the magnet stays within its cap.
bool append_if_fits(std::string &m, std::string_view param, std::string_view text) {
    // Encoding never shrinks text: skip the work when even the raw bytes
    // cannot fit.
    if (m.size() + param.size() + 2 + text.size() > magnet_max_bytes)
        return false;
    std::string enc = kdra_common::pct_encode(text);
    if (m.size() + param.size() + 2 + enc.size() > magnet_max_bytes)
        return false;
    m += '&';
    m += param;
    m += '=';
    m += enc;
    return true;
}

} // namespace

bool torrent_to_magnet(std::string_view data, std::string &magnet) {
    cursor c{data};
    std::string_view info;
    info_fields f;
    tracker_list trackers;
    bool ok = for_each_member(c, 1, [&](std::string_view key, cursor &v, int d) {
        const size_t start = v.i;
        if (key == "info") {
            if (!v.next_is('d') || !read_info(v, d, f))
                return false;
            info = data.substr(start, v.i - start);
            return true;
        }
        if (key == "announce")
            return read_tracker(v, d, trackers);
        if (key == "announce-list")
            return read_announce_list(v, d, trackers);
        return skip_value(v, d);
    });
    if (!ok || !c.at_end() || info.empty())
        return false;

    // v2 names the content by the SHA-256 of the same bytes; a hybrid
    // torrent (v2 with v1 pieces) carries both hashes.
    const bool v2 = f.meta_version == "2";
    const bool v1 = f.has_pieces || !v2;
    std::string m = "magnet:?";
    std::string hex;
    if (v1) {
        if (!digest_hex(EVP_sha1(), info, hex))
            return false;
        m += "xt=urn:btih:" + hex;
    }
    if (v2) {
        if (!digest_hex(EVP_sha256(), info, hex))
            return false;
        if (v1)
            m += '&';
        m += "xt=urn:btmh:1220" + hex;
    }
    // The name whole or not at all; it goes before any tracker.
    std::string_view name = f.has_name_utf8 && !f.name_utf8.empty() ? f.name_utf8 : f.name;
    if (!name.empty())
        append_if_fits(m, "dn", name);
    size_t added = 0;
    for (std::string_view t : trackers.order) {
        if (added == magnet_max_trackers)
            break;
        if (append_if_fits(m, "tr", t))
            ++added;
    }
    magnet = std::move(m);
    return true;
}

} // namespace kdra_curl_detail
