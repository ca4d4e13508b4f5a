// The rules kdra_curl applies to a fetch, apart from libcurl so that they can
// be tested and fuzzed on their own: which URLs may be fetched, what a
// response header line tells, where a redirect may lead, and how much of the
// request's time one hop may take.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace kdra_curl_detail {

enum class scheme { other, http, https };

// The scheme of an absolute URL ("HTTP://" counts as http).
scheme scheme_of(std::string_view url);

// The host (and port) an http(s) URL names, without user information; ""
// when there is none.
std::string_view host_of(std::string_view url);

bool is_redirect(long status);

// One header line as libcurl hands it over (line end included). A status
// line starts a new response and forgets an earlier Location; a Location
// line records its trimmed value.
void read_header_line(std::string_view line, std::string &location);

enum class redirect_verdict {
    answer,     // not a redirect to follow: the response is the answer
    magnet,     // Location is a magnet link: it is the answer
    follow,     // go on to the target
    bad_scheme, // the target is not http or https
    downgrade,  // https to http, not allowed
};

// What to do with a response of `status` with raw `location`, fetched from
// `from`; `target` is the Location resolved against `from` ("" when it could
// not be resolved).
redirect_verdict judge_redirect(long status, std::string_view location, std::string_view from,
                                std::string_view target, bool allow_downgrade);

// Time limits for one hop, as libcurl takes them (milliseconds).
struct hop_limits {
    long connect_ms = 0; // never 0: libcurl reads 0 as its own 300 s default
    long total_ms = 0;   // 0: none
};

// The longest limit libcurl is handed (about 24 days): what a connect
// limit of "none" becomes, and where longer limits are cut.
inline constexpr long longest_limit_ms = 0x7fffffffL;

// Limits for a hop that starts `remaining_ms` before the whole request's
// deadline (negative: the request has no deadline). connect_timeout_ms 0
// means no connect limit of its own.
hop_limits limits_for_hop(long connect_timeout_ms, long remaining_ms);

} // namespace kdra_curl_detail
