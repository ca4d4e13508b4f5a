// The rules kdra_curl applies to a fetch.
#include "fetch_rules.h"

#include <strings.h>

#include <algorithm>

namespace kdra_curl_detail {

namespace {

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    // The size check comes first, so strncasecmp never reads past s.
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trim(std::string_view s) {
    // CR and LF count as blanks, so a header line loses its line end.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

scheme scheme_of(std::string_view url) {
    if (starts_with_nocase(url, "https://"))
        return scheme::https;
    if (starts_with_nocase(url, "http://"))
        return scheme::http;
    return scheme::other;
}

std::string_view host_of(std::string_view url) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos)
        return {};
    std::string_view rest = url.substr(sep + 3);
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos)
        rest.remove_prefix(at + 1);
    return rest;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void read_header_line(std::string_view line, std::string &location) {
    // "Location: /next\r\n" records "/next".
    if (starts_with_nocase(line, "HTTP/"))
        location.clear(); // a new response (after 100 Continue, say)
    else if (starts_with_nocase(line, "location:"))
        location.assign(trim(line.substr(9)));
}

redirect_verdict judge_redirect(long status, std::string_view location, std::string_view from,
                                std::string_view target, bool allow_downgrade) {
    if (!is_redirect(status) || location.empty())
        return redirect_verdict::answer;
    // A link that redirects to a magnet link: the magnet is the answer.
    if (location.substr(0, 8) == "magnet:?")
        return redirect_verdict::magnet;
    const scheme to = scheme_of(target);
    if (to == scheme::other)
        return redirect_verdict::bad_scheme;
    if (to == scheme::http && scheme_of(from) == scheme::https && !allow_downgrade)
        return redirect_verdict::downgrade;
    return redirect_verdict::follow;
}

hop_limits limits_for_hop(long connect_timeout_ms, long remaining_ms) {
    hop_limits l;
    // A negative remaining time means no total limit (0). A spent deadline of 0 is raised to 1 ms
    // so that it still limits the hop.
    l.total_ms = remaining_ms < 0 ? 0 : std::clamp(remaining_ms, 1L, longest_limit_ms);
    long connect =
        connect_timeout_ms > 0 ? std::min(connect_timeout_ms, longest_limit_ms) : longest_limit_ms;
    // With connect 0 and 5000 ms remaining, the total is 5000 and connect is cut from
    // longest_limit_ms to 5000. With connect 10000 and no deadline, connect stays 10000.
    if (l.total_ms > 0)
        connect = std::min(connect, l.total_ms);
    l.connect_ms = connect;
    return l;
}

} // namespace kdra_curl_detail
