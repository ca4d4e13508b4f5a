// Multipart framing of torrent uploads.
#include "multipart.h"

#include <strings.h>

#include <algorithm>
#include <functional>

namespace kdra_host_detail {

namespace {

// 40 characters of a 64-letter alphabet: 240 random bits. A body cannot be
// made to hold a boundary it has not seen; a clash is a matter of chance.
constexpr size_t boundary_random_chars = 40;
constexpr std::string_view boundary_prefix = "kdra-";
// Its 64 characters divide 256 evenly, so b % 64 gives each character an equal share of byte
// values.
constexpr std::string_view boundary_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
// Draws after which framing gives up; reaching it means a broken source.
constexpr int max_draws = 4;

// True when needle occurs anywhere in hay, found in one Boyer-Moore-Horspool pass.
bool contains(std::string_view hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(),
                       std::boyer_moore_horspool_searcher(needle.begin(), needle.end())) !=
           hay.end();
}

} // namespace

std::string_view multipart_boundary(std::string_view ctype) {
    constexpr std::string_view type = "multipart/form-data";
    // The type is matched case-insensitively as a prefix, so "Multipart/Form-Data; boundary=x"
    // passes.
    if (ctype.size() < type.size() || strncasecmp(ctype.data(), type.data(), type.size()) != 0)
        return {};
    const size_t b = ctype.find("boundary=");
    if (b == std::string_view::npos)
        return {};
    // 9 is the length of "boundary=", which itself is matched case-sensitively.
    std::string_view v = ctype.substr(b + 9);
    const size_t semi = v.find(';');
    // Later parameters are cut off: "boundary=\"ab\"; charset=x" gives "\"ab\"", then the quotes
    // are stripped to "ab".
    if (semi != std::string_view::npos)
        v = v.substr(0, semi);
    // Needing two characters keeps a lone quote from being stripped past its own end.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return v;
}

bool is_bare_upload(std::string_view content_type, std::string_view body) {
    const std::string_view boundary = multipart_boundary(content_type);
    if (boundary.empty())
        return false;
    // The size check keeps the substr calls in range; with boundary "ab" a framed body opens with
    // the 6 bytes "--ab\r\n".
    const bool framed = body.size() >= boundary.size() + 4 && body.substr(0, 2) == "--" &&
                        body.substr(2, boundary.size()) == boundary &&
                        body.substr(2 + boundary.size(), 2) == "\r\n";
    return !framed;
}

frame_status frame_upload(std::string_view data, const random_source &random, std::string &body,
                          std::string &boundary) {
    std::string chosen;
    // A failing random source gives no_random at once, and four clashing draws give no_boundary.
    for (int draw = 0;; ++draw) {
        if (draw == max_draws)
            return frame_status::no_boundary;
        unsigned char bytes[boundary_random_chars];
        if (!random(bytes, sizeof bytes))
            return frame_status::no_random;
        // Each boundary is "kdra-" plus 40 drawn characters, 45 in all.
        chosen.assign(boundary_prefix);
        for (unsigned char b : bytes)
            chosen += boundary_alphabet[b % boundary_alphabet.size()];
        if (!contains(data, chosen))
            break;
    }
    std::string head = "--" + chosen + "\r\n";
    head += "Content-Disposition: form-data; name=\"";
    head += upload_part_name;
    head += "\"; filename=\"upload.torrent\"\r\n";
    head += "Content-Type: application/x-bittorrent\r\n\r\n";
    // The trailing "--" closes the multipart body.
    const std::string tail = "\r\n--" + chosen + "--\r\n";
    std::string framed;
    framed.reserve(head.size() + data.size() + tail.size());
    framed += head;
    framed += data;
    framed += tail;
    // The outputs are written only on success, so failures leave them as they were.
    body = std::move(framed);
    boundary = std::move(chosen);
    return frame_status::ok;
}

} // namespace kdra_host_detail
