// kdra_curl against a hostile loopback server: slow redirect chains, trickled
// bodies, redirects to other schemes, and option values out of range.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "hostile_server.h"

namespace {

using e2e::answer;
using namespace std::chrono_literals;

// Makes a checked context. If the options are refused, c is null, and the test fails and prints
// the reason written into why.
e2e::curl_ptr context(const kdra_curl_options &o) {
    char why[200];
    e2e::curl_ptr c(kdra_curl_create_checked(&o, why, sizeof why));
    EXPECT_TRUE(c) << why;
    return c;
}

// The defaults from kdra_curl_options_init, which CurlOptions.NewMembersHaveDocumentedDefaults
// pins: low_speed_bytes 1024, low_speed_seconds 30, allow_https_downgrade 0.
kdra_curl_options defaults() {
    kdra_curl_options o;
    kdra_curl_options_init(&o);
    return o;
}

TEST(HostileServer, TheDeadlineCoversTheWholeRedirectChain) {
    // Five hops of 700 ms each: every hop fits the 1500 ms limit, the chain
    // does not.
    e2e::hostile_server s;
    s.routes().Get(R"(/r/(\d))", [](const httplib::Request &req, httplib::Response &res) {
        std::this_thread::sleep_for(700ms);
        // The one captured digit is the hop number. Hops 0 to 3 redirect to the next hop, and hop
        // 4 answers "end".
        const int n = std::stoi(req.matches[1]);
        if (n < 4)
            res.set_redirect("/r/" + std::to_string(n + 1));
        else
            res.set_content("end", "text/plain");
    });
    s.start();
    kdra_curl_options o = defaults();
    o.timeout_ms = 1500;
    e2e::curl_ptr c = context(o);
    answer a = e2e::get(kdra_curl_io(c.get()), s.root() + "r/0");
    EXPECT_NE(a.rc, 0) << a.text;
    EXPECT_FALSE(a.has_text);
    // Sleeping 700 ms per hop, the 1500 ms mark falls during the third hop. The error quotes the
    // configured limit and no text is delivered.
    EXPECT_NE(a.error.find("timed out after 1500 ms"), std::string::npos) << a.error;
}

TEST(HostileServer, ATrickledBodyHitsTheLowSpeedLimit) {
    e2e::hostile_server s;
    s.routes().Get("/trickle", [](const httplib::Request &, httplib::Response &res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
            if (offset >= 40)
                return false; // 40 bytes over about 12 s
            std::this_thread::sleep_for(300ms);
            return sink.write("x", 1);
        });
    });
    s.start();
    kdra_curl_options o = defaults();
    o.timeout_ms = 0; // no deadline: only the speed check can end it
    // The check needs at least 100 bytes per second, measured over 1 second. The trickle gives
    // about 3 bytes per second, so it trips long before the 12 s body could finish. The 10 s bound
    // below would fail if the whole body were waited out.
    o.low_speed_bytes = 100;
    o.low_speed_seconds = 1;
    e2e::curl_ptr c = context(o);
    const auto t0 = std::chrono::steady_clock::now();
    answer a = e2e::get(kdra_curl_io(c.get()), s.root() + "trickle");
    EXPECT_NE(a.rc, 0);
    EXPECT_NE(a.error.find("too slow"), std::string::npos) << a.error;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}

TEST(HostileServer, RedirectsLeadOnlyToHttpAndHttps) {
    e2e::hostile_server s;
    s.routes().Get(R"(/to/(.*))", [](const httplib::Request &req, httplib::Response &res) {
        // Location is taken from the rest of the request path, so the client receives each target
        // as a redirect. This includes the upper-case FILE scheme.
        res.status = 302;
        res.set_header("Location", req.matches[1].str());
    });
    s.start();
    e2e::curl_ptr c = context(defaults());
    const char *targets[] = {"file:///etc/hostname", "FILE:///etc/passwd", "ftp://127.0.0.1/x",
                             "gopher://127.0.0.1/", "dict://127.0.0.1/"};
    for (const char *t : targets) {
        SCOPED_TRACE(t);
        answer a = e2e::get(kdra_curl_io(c.get()), s.root() + "to/" + t);
        EXPECT_NE(a.rc, 0);
        EXPECT_FALSE(a.has_text);
        // Every scheme that is not http or https, whatever its case, gets the same line.
        EXPECT_EQ(a.error, "redirect to a URL that is not http or https");
    }
    // The first URL as well.
    answer a = e2e::get(kdra_curl_io(c.get()), "file:///etc/hostname");
    EXPECT_NE(a.rc, 0);
    EXPECT_EQ(a.error, "only http and https URLs are fetched");
}

TEST(HostileServer, FailureLinesNameTheHostThatWasAsked) {
    // A custom service root that answers too slowly: the library's URL names
    // the public service, the line names where the request really went.
    e2e::hostile_server s;
    s.routes().Get("/api/account/info", [](const httplib::Request &, httplib::Response &res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content("{}", "application/json");
    });
    s.start();
    kdra_curl_options o = defaults();
    o.timeout_ms = 300;
    const std::string to = s.root() + "api/";
    o.rewrite_to = to.c_str();
    e2e::curl_ptr c = context(o);
    answer a = e2e::get(kdra_curl_io(c.get()),
                        std::string(kdra().kdra_base_url()) + "account/info?apikey=k");
    EXPECT_NE(a.rc, 0);
    // The line must name the loopback host and port. It must not contain "apikey" at all, not even
    // as a masked parameter name.
    EXPECT_NE(a.error.find("127.0.0.1:" + std::to_string(s.port())), std::string::npos) << a.error;
    EXPECT_EQ(a.error.find("apikey"), std::string::npos);
}

TEST(CurlOptionsCheck, OutOfRangeValuesAreRefusedAtCreation) {
    struct row {
        // Captureless lambdas convert to this plain function pointer, one setter per invalid
        // option.
        void (*set)(kdra_curl_options &);
        const char *line;
    } rows[] = {
        {[](kdra_curl_options &o) { o.connect_timeout_ms = -1; }, "connect_timeout_ms is negative"},
        {[](kdra_curl_options &o) { o.timeout_ms = -1; }, "timeout_ms is negative"},
        {[](kdra_curl_options &o) { o.max_redirects = -1; }, "max_redirects is negative"},
        {[](kdra_curl_options &o) { o.low_speed_bytes = -5; }, "low_speed_bytes is negative"},
        {[](kdra_curl_options &o) { o.low_speed_seconds = -5; }, "low_speed_seconds is negative"},
        {[](kdra_curl_options &o) { o.rewrite_to = "file:///tmp/"; },
         "rewrite_to is not an http or https URL"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        kdra_curl_options o = defaults();
        r.set(o);
        char why[200] = "unchanged";
        // The checked call must refuse the options and give the exact reason. The unchecked
        // kdra_curl_create must refuse the same options too.
        EXPECT_EQ(kdra_curl_create_checked(&o, why, sizeof why), nullptr);
        EXPECT_STREQ(why, r.line);
        EXPECT_EQ(kdra_curl_create(&o), nullptr);
    }
    // The line is cut to the buffer; no buffer is fine.
    kdra_curl_options o = defaults();
    o.timeout_ms = -1;
    char small[8];
    EXPECT_EQ(kdra_curl_create_checked(&o, small, sizeof small), nullptr);
    // An 8-byte buffer holds 7 characters and a NUL, so "timeout_ms is negative" becomes
    // "timeout".
    EXPECT_STREQ(small, "timeout");
    // A null buffer with size 0 gives the same refusal, with nothing written.
    EXPECT_EQ(kdra_curl_create_checked(&o, nullptr, 0), nullptr);
    // Zero everywhere is valid: no limits, no redirects, no speed check.
    kdra_curl_options zero = defaults();
    zero.connect_timeout_ms = zero.timeout_ms = zero.max_redirects = 0;
    zero.low_speed_bytes = zero.low_speed_seconds = 0;
    char why[200];
    kdra_curl *c = kdra_curl_create_checked(&zero, why, sizeof why);
    EXPECT_NE(c, nullptr) << why;
    // On success the reason buffer is set to an empty string.
    EXPECT_STREQ(why, "");
    kdra_curl_destroy(c);
    // ... and libcurl takes the limits they stand for, as it takes the
    // largest ones.
    kdra_curl_options huge = defaults();
    huge.connect_timeout_ms = huge.timeout_ms = LONG_MAX;
    huge.low_speed_bytes = huge.low_speed_seconds = LONG_MAX;
    // Each option set fetches links/hello through its own loopback. This shows that both all-zero
    // and LONG_MAX values still complete a fetch.
    for (const kdra_curl_options &o : {zero, huge}) {
        e2e::loopback lb(o);
        answer a = e2e::get(lb.io(), lb.link("links/hello"));
        EXPECT_EQ(a.rc, 0) << a.error;
        EXPECT_EQ(a.text, "hello");
    }
}

TEST(CurlOptions, NewMembersHaveDocumentedDefaults) {
    kdra_curl_options o = defaults();
    EXPECT_EQ(o.low_speed_bytes, 1024);
    EXPECT_EQ(o.low_speed_seconds, 30);
    EXPECT_EQ(o.allow_https_downgrade, 0);
}

} // namespace
