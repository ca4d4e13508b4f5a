// What kdra_curl checks on its own: schemes, header lines, redirect targets
// and the time each hop may take.
#include <gtest/gtest.h>

#include <string>

#include "fetch_rules.h"

namespace {

using namespace kdra_curl_detail;

// scheme_of matches http and https in any case, but only with "://" after them; anything else is
// other. host_of keeps just host and port, dropping user info, path, query and fragment, keeps
// IPv6 brackets, and gives "" without a scheme.
TEST(FetchRules, SchemesAndHosts) {
    EXPECT_EQ(scheme_of("http://a/"), scheme::http);
    EXPECT_EQ(scheme_of("HTTPS://a/"), scheme::https);
    EXPECT_EQ(scheme_of("file:///etc/passwd"), scheme::other);
    EXPECT_EQ(scheme_of("http:/a"), scheme::other);
    EXPECT_EQ(scheme_of(""), scheme::other);
    EXPECT_EQ(host_of("http://u:p@h.example:81/x?y#z"), "h.example:81");
    EXPECT_EQ(host_of("https://[::1]:8443?q"), "[::1]:8443");
    EXPECT_EQ(host_of("no scheme"), "");
}

// A Location header is matched in any case, and the spaces, tabs and CRLF around its value are
// trimmed. Other headers leave the stored value alone, and an empty Location clears it. A status
// line opens a new response and also clears it, so a target from an earlier response is not
// reused.
TEST(FetchRules, HeaderLines) {
    std::string location;
    read_header_line("HTTP/1.1 302 Found\r\n", location);
    EXPECT_EQ(location, "");
    read_header_line("LOCATION: \t /next \r\n", location);
    EXPECT_EQ(location, "/next");
    read_header_line("Content-Type: x\r\n", location);
    EXPECT_EQ(location, "/next");
    read_header_line("Location:", location);
    EXPECT_EQ(location, "");
    read_header_line("location: magnet:?xt=urn:btih:x\r\n", location);
    read_header_line("HTTP/2 200\r\n", location); // a later response forgets it
    EXPECT_EQ(location, "");
}

// Non-redirect statuses, 304, and a redirect without Location all answer as they stand. A magnet
// Location gets its own verdict. A target that is not http or https, or is empty as for "::", is
// bad_scheme. Going from https to http is a downgrade in any letter case unless allow_downgrade is
// set.
TEST(FetchRules, RedirectVerdicts) {
    using v = redirect_verdict;
    struct row {
        long status;
        const char *location, *from, *target;
        bool allow_downgrade;
        v want;
    } rows[] = {
        {200, "/x", "http://a/", "http://a/x", false, v::answer},
        {304, "/x", "http://a/", "http://a/x", false, v::answer},
        {302, "", "http://a/", "", false, v::answer},
        {302, "magnet:?xt=urn:btih:1", "https://a/", "", false, v::magnet},
        {301, "/x", "http://a/", "http://a/x", false, v::follow},
        {308, "https://b/", "http://a/", "https://b/", false, v::follow},
        {307, "file:///etc/passwd", "http://a/", "file:///etc/passwd", false, v::bad_scheme},
        {303, "ftp://b/", "http://a/", "ftp://b/", false, v::bad_scheme},
        {302, "::", "http://a/", "", false, v::bad_scheme},
        {302, "http://b/", "https://a/", "http://b/", false, v::downgrade},
        {302, "http://b/", "https://a/", "http://b/", true, v::follow},
        {302, "HTTP://b/", "HTTPS://a/", "HTTP://b/", false, v::downgrade},
    };
    for (const row &r : rows)
        EXPECT_EQ(judge_redirect(r.status, r.location, r.from, r.target, r.allow_downgrade), r.want)
            << r.status << " " << r.location << " from " << r.from;
}

// With remaining -1 there is no total limit, so total is 0, and a connect of 0 becomes
// longest_limit_ms. With a budget, connect is the smaller of the two, and a connect of 0 takes the
// budget. A spent budget of 0 gives 1 ms for both, and huge values clamp to longest_limit_ms.
TEST(FetchRules, HopLimitsNeverHandLibcurlAZeroConnectTimeout) {
    // libcurl reads a connect timeout of 0 as 300 s; "no limit" must not.
    struct row {
        long connect, remaining, want_connect, want_total;
    } rows[] = {
        {10000, -1, 10000, 0},
        {0, -1, longest_limit_ms, 0},
        {0, 2500, 2500, 2500},
        {10000, 2500, 2500, 2500},
        {1000, 2500, 1000, 2500},
        {0, 0, 1, 1},
        {0x7fffffffffffL, 0x7fffffffffffL, longest_limit_ms, longest_limit_ms},
    };
    for (const row &r : rows) {
        const hop_limits l = limits_for_hop(r.connect, r.remaining);
        EXPECT_EQ(l.connect_ms, r.want_connect) << r.connect << " " << r.remaining;
        EXPECT_EQ(l.total_ms, r.want_total) << r.connect << " " << r.remaining;
    }
}

} // namespace
