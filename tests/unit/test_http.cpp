// One exchange through a host transport table: what the transport sees, what
// the caller gets back, and that every text handed out is released once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "recording_io.h"
#include "wire/http.h"
#include "wire/status.h"

namespace {

// The shown form is how the request URL appears in every failure message: the apikey value is
// replaced by ***.
const char *const kUrl = "https://svc.test/api/account/info?apikey=SECRETKEY";
const char *const kShownUrl = "https://svc.test/api/account/info?apikey=***";

struct exchange_result {
    kdra_http_status rc;
    kdra_resp resp;
    std::string msg;
};

// Both table flavours: with a free callback (counted) and without one
// (released with free(), which the sanitizer build checks).
class HttpExchange : public ::testing::TestWithParam<bool> {
  protected:
    // io_ must stay declared before table_, because table_ is built from io_ and members are
    // initialised in declaration order.
    recording_io io_{GetParam()};
    kdra_io table_ = io_.table();

    exchange_result get(const char *url) { return run(url, nullptr); }
    // The buffer is filled with '#' and terminated, so any failure message must be written over
    // it. On an answered exchange the buffer is ignored and msg is left empty.
    exchange_result run(const char *url, const char *body) {
        exchange_result r{};
        char msg[768];
        std::memset(msg, '#', sizeof msg);
        msg[sizeof msg - 1] = '\0';
        r.rc = kdra_http(&table_, url, body, &r.resp, msg, sizeof msg);
        r.msg = r.rc != kdra_http_status::answered ? msg : "";
        return r;
    }
    // Released texts can only be counted when the table has a free callback. Without one, release
    // goes through free() and is not counted here.
    void expect_all_released() {
        if (GetParam()) {
            EXPECT_EQ(io_.handed_out(), io_.freed());
        }
    }
};

// Names the two instances "with" and "without" after the free-callback parameter.
INSTANTIATE_TEST_SUITE_P(FreeCallback, HttpExchange, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "with" : "without"; });

// Statuses 404, 500 and 302 are still "answered": kdra_http only reports that the transport
// delivered an answer, and the status is kept for the caller to map. The body length must equal
// its strlen.
TEST_P(HttpExchange, GetSuccessKeepsAnyStatus) {
    for (int32_t status : {200, 404, 500, 302}) {
        io_.on("GET", kUrl, status, "{\"status\":\"success\"}");
        exchange_result r = get(kUrl);
        ASSERT_EQ(kdra_http_status::answered, r.rc);
        EXPECT_EQ(status, r.resp.status);
        ASSERT_NE(nullptr, r.resp.body);
        EXPECT_STREQ("{\"status\":\"success\"}", r.resp.body);
        EXPECT_EQ(std::strlen(r.resp.body), r.resp.len);
        kdra_resp_free(&r.resp);
    }
    auto reqs = io_.requests();
    ASSERT_EQ(4u, reqs.size());
    EXPECT_EQ("GET", reqs[0].method);
    EXPECT_EQ(kUrl, reqs[0].url);
    expect_all_released();
}

// The transport hands out both an answer and an error text. Both count as handed out, and the
// error text is released by kdra_http itself, while the answer becomes the body, released by
// kdra_resp_free.
TEST_P(HttpExchange, ErrorTextBesideAnAnswerIsReleased) {
    scripted_answer a;
    a.answer = "ok";
    a.has_error = true;
    a.error = "warning that is dropped";
    io_.add(a);
    exchange_result r = get(kUrl);
    ASSERT_EQ(kdra_http_status::answered, r.rc);
    EXPECT_STREQ("ok", r.resp.body);
    EXPECT_EQ(2u, io_.handed_out());
    kdra_resp_free(&r.resp);
    expect_all_released();
}

// Passing a body to kdra_http sends a POST with a fixed multipart content type, and the body's
// bytes reach the transport unchanged.
TEST_P(HttpExchange, BodyGoesOutAsMultipartPostUnchanged) {
    io_.on("POST", kUrl, 200, "created");
    std::string body = "d8:announce3:abc4:infod4:name1:xee";
    exchange_result r = run(kUrl, body.c_str());
    ASSERT_EQ(kdra_http_status::answered, r.rc);
    EXPECT_STREQ("created", r.resp.body);
    auto reqs = io_.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ("POST", reqs[0].method);
    EXPECT_EQ(body, reqs[0].body);
    EXPECT_EQ("multipart/form-data; boundary=mymbspbtpjj", reqs[0].content_type);
    kdra_resp_free(&r.resp);
    expect_all_released();
}

// The scripted answer is 15 bytes with a NUL after the seventh, so the body and its len of 7 stop
// at {"a":1}.
TEST_P(HttpExchange, AnswerIsKeptUpToItsFirstNul) {
    io_.on("GET", kUrl, 200, std::string("{\"a\":1}\0{\"b\":2}", 15));
    exchange_result r = get(kUrl);
    ASSERT_EQ(kdra_http_status::answered, r.rc);
    EXPECT_EQ(7u, r.resp.len);
    EXPECT_STREQ("{\"a\":1}", r.resp.body);
    kdra_resp_free(&r.resp);
    expect_all_released();
}

// An empty answer with status 204 is still answered, and the body is a non-null empty string, not
// null.
TEST_P(HttpExchange, EmptyAnswerIsAnAnswer) {
    io_.on("GET", kUrl, 204, "");
    exchange_result r = get(kUrl);
    ASSERT_EQ(kdra_http_status::answered, r.rc);
    EXPECT_EQ(204, r.resp.status);
    EXPECT_EQ(0u, r.resp.len);
    ASSERT_NE(nullptr, r.resp.body);
    EXPECT_STREQ("", r.resp.body);
    kdra_resp_free(&r.resp);
    expect_all_released();
}

struct failure_case {
    const char *name;
    int rc;
    bool has_answer;
    bool has_error;
    std::string error;
    // For a blank error the line is empty, and the message ends right after ": ".
    std::string line; // expected end of the message after "GET <url>: "
};

// Each case gets a fresh transport, so the handed-out and freed counts belong to that case alone.
// Examples of how the error line is built: "\r\n  timed out\nafter 30 s" skips the leading CR, LF
// and spaces and stops at the next LF, giving "timed out". A 300-character error is cut to 199
// characters. A nonzero rc fails even with an answer, and rc 0 fails without one.
TEST_P(HttpExchange, FailuresReleaseEverythingAndLeaveResetAnswer) {
    const failure_case cases[] = {
        {"error text", -1, false, true, "connection refused", "connection refused"},
        {"no answer, no error", 0, false, false, "", "transport failure"},
        {"failure with answer", 7, true, false, "", "transport failure"},
        {"failure with answer and error", 1, true, true, "boom", "boom"},
        {"answer missing but error given", 0, false, true, "reset by peer", "reset by peer"},
        {"first line only", -1, false, true, "\r\n  timed out\nafter 30 s", "timed out"},
        {"blank error", -1, false, true, "   ", ""},
        {"long error cut", -1, false, true, std::string(300, 'x'), std::string(199, 'x')},
        {"control bytes stay", -1, false, true, "a\tb\x01 c  \rrest", "a\tb\x01 c  "},
    };
    for (const auto &c : cases) {
        recording_io io(GetParam());
        kdra_io t = io.table();
        scripted_answer a;
        a.rc = c.rc;
        a.status = 200;
        a.has_answer = c.has_answer;
        a.answer = "partial";
        a.has_error = c.has_error;
        a.error = c.error;
        io.add(a);
        kdra_resp resp{};
        // A stale status of 99 shows that a failure resets the response fields rather than leaving
        // them as they were.
        resp.status = 99;
        char msg[768];
        kdra_http_status rc = kdra_http(&t, kUrl, nullptr, &resp, msg, sizeof msg);
        EXPECT_EQ(kdra_http_status::failed, rc) << c.name;
        EXPECT_EQ(std::string("GET ") + kShownUrl + ": " + c.line, msg) << c.name;
        EXPECT_EQ(0, resp.status) << c.name;
        EXPECT_EQ(nullptr, resp.body) << c.name;
        EXPECT_EQ(0u, resp.len) << c.name;
        if (GetParam()) {
            EXPECT_EQ(io.handed_out(), io.freed()) << c.name;
        }
        kdra_resp_free(&resp);
    }
}

// Both entry points that send a body, kdra_http with a body and kdra_http_post, name the request
// "POST" in the failure message.
TEST_P(HttpExchange, PostFailureUsesPostWord) {
    scripted_answer a;
    a.rc = -1;
    a.has_answer = false;
    a.has_error = true;
    a.error = "refused";
    io_.add(a);
    exchange_result up = run(kUrl, "torrent bytes");
    EXPECT_EQ(kdra_http_status::failed, up.rc);
    EXPECT_EQ(std::string("POST ") + kShownUrl + ": refused", up.msg);

    kdra_resp resp{};
    char msg[768];
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http_post(&table_, kUrl, nullptr, "id=1", &resp, msg, sizeof msg));
    EXPECT_EQ(std::string("POST ") + kShownUrl + ": refused", msg);
    expect_all_released();
}

// A transport that repeats the request URL in its error text must not carry
// the key into the message; the frame's own scrub would miss short keys and
// the percent-encoded form.
TEST_P(HttpExchange, ErrorLineEchoingTheUrlIsMasked) {
    // The key "a%20b" is percent-encoded and appears again in the transport's error text. The
    // expected message masks it in both places and keeps only the error's first line, dropping
    // "second line".
    const char *url = "https://svc.test/api/x?apikey=a%20b&id=7";
    scripted_answer a;
    a.rc = -1;
    a.has_answer = false;
    a.has_error = true;
    a.error = std::string("Failed to connect to ") + url + "\nsecond line";
    io_.add(a);
    exchange_result r = get(url);
    ASSERT_EQ(kdra_http_status::failed, r.rc);
    EXPECT_EQ(std::string::npos, r.msg.find("a%20b")) << r.msg;
    EXPECT_EQ("GET https://svc.test/api/x?apikey=***&id=7: Failed to connect to "
              "https://svc.test/api/x?apikey=***&id=7",
              r.msg);
    expect_all_released();
}

// A URL of exactly 8192 characters is sent, and one of 8193 fails before any transport call. Only
// the two at-limit requests are recorded, one from kdra_http and one from kdra_http_post.
TEST_P(HttpExchange, UrlLimitIsCheckedBeforeTheTransport) {
    std::string prefix = "https://svc.test/api/x?q=";
    std::string at_limit = prefix + std::string(8192 - prefix.size(), 'a');
    std::string over = at_limit + "a";
    ASSERT_EQ(8192u, at_limit.size());

    exchange_result ok = get(at_limit.c_str());
    EXPECT_EQ(kdra_http_status::answered, ok.rc);
    kdra_resp_free(&ok.resp);
    exchange_result bad = get(over.c_str());
    EXPECT_EQ(kdra_http_status::failed, bad.rc);
    EXPECT_EQ("request URL longer than 8 KiB", bad.msg);

    kdra_resp resp{};
    char msg[128];
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http_post(&table_, over.c_str(), nullptr, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("request URL longer than 8 KiB", msg);
    EXPECT_EQ(kdra_http_status::answered,
              kdra_http_post(&table_, at_limit.c_str(), nullptr, nullptr, &resp, msg, sizeof msg));
    kdra_resp_free(&resp);

    auto reqs = io_.requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ(8192u, reqs[0].url.size());
    EXPECT_EQ(8192u, reqs[1].url.size());
    expect_all_released();
}

// A null URL fails with its own message and no request is recorded.
TEST_P(HttpExchange, NullUrlNeverReachesTheTransport) {
    exchange_result r = get(nullptr);
    EXPECT_EQ(kdra_http_status::failed, r.rc);
    EXPECT_EQ("no request URL", r.msg);
    EXPECT_TRUE(io_.requests().empty());
}

// With null content type and null body, kdra_http_post sends an empty body as
// application/x-www-form-urlencoded. A given content type is passed through unchanged.
TEST_P(HttpExchange, FormPostDefaults) {
    io_.on("POST", kUrl, 200, "{}");
    kdra_resp resp{};
    char msg[64] = "";
    ASSERT_EQ(kdra_http_status::answered,
              kdra_http_post(&table_, kUrl, nullptr, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("", msg);
    kdra_resp_free(&resp);
    ASSERT_EQ(kdra_http_status::answered,
              kdra_http_post(&table_, kUrl, "text/plain", "x=1", &resp, msg, sizeof msg));
    kdra_resp_free(&resp);
    auto reqs = io_.requests();
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ("", reqs[0].body);
    EXPECT_EQ("application/x-www-form-urlencoded", reqs[0].content_type);
    EXPECT_EQ("x=1", reqs[1].body);
    EXPECT_EQ("text/plain", reqs[1].content_type);
    expect_all_released();
}

// kdra_http fails with "no transport" if the table is null or lacks either the get or the post
// callback. kdra_http_post only needs post, so the post-only table is answered with "fine". No
// request reaches the transport until that last call.
TEST(Http, RequiredCallbacks) {
    recording_io io;
    io.on("", "", 200, "fine");
    kdra_io get_only = io.table();
    get_only.post = nullptr;
    kdra_io post_only = io.table();
    post_only.get = nullptr;
    kdra_resp resp{};
    char msg[64];

    EXPECT_EQ(kdra_http_status::failed, kdra_http(nullptr, kUrl, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http(&get_only, kUrl, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http(&post_only, kUrl, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http_post(nullptr, kUrl, nullptr, "a", &resp, msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_EQ(kdra_http_status::failed,
              kdra_http_post(&get_only, kUrl, nullptr, "a", &resp, msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_TRUE(io.requests().empty());

    ASSERT_EQ(kdra_http_status::answered,
              kdra_http_post(&post_only, kUrl, nullptr, "a", &resp, msg, sizeof msg));
    EXPECT_STREQ("fine", resp.body);
    kdra_resp_free(&resp);
    EXPECT_EQ(1u, io.requests().size());
    EXPECT_EQ(io.handed_out(), io.freed());
}

// A capacity of 8 gives "GET htt", which is 7 characters plus NUL. msg[8] stays '#', so nothing is
// written past the capacity.
TEST(Http, MessageIsCutToTheCallersCapacity) {
    recording_io io;
    scripted_answer a;
    a.rc = -1;
    a.has_answer = false;
    io.add(a);
    kdra_io t = io.table();
    kdra_resp resp{};
    char msg[12];
    std::memset(msg, '#', sizeof msg);
    EXPECT_EQ(kdra_http_status::failed, kdra_http(&t, kUrl, nullptr, &resp, msg, 8));
    EXPECT_STREQ("GET htt", msg);
    EXPECT_EQ('#', msg[8]);
}

// The 2xx statuses map to 0. 401 and 403 map to -1, 404 to -2, 429 to -3, and 500 to 599 to -4.
// Every other value, including 0, negatives, 600 and 2000, maps to -5.
TEST(Http, StatusMap) {
    const struct {
        long status;
        int code;
    } cases[] = {{200, 0},  {204, 0},  {299, 0},  {199, -5}, {100, -5},  {300, -5},
                 {302, -5}, {304, -5}, {400, -5}, {401, -1}, {403, -1},  {404, -2},
                 {405, -5}, {428, -5}, {429, -3}, {430, -5}, {499, -5},  {500, -4},
                 {503, -4}, {599, -4}, {600, -5}, {0, -5},   {-200, -5}, {2000, -5}};
    for (auto c : cases)
        EXPECT_EQ(c.code, kdra_map_status(c.status)) << c.status;
}

// kdra_first_line skips leading spaces, tabs, CR and LF but not a vertical tab. It stops at the
// first CR or LF, keeps trailing spaces, and copies at most cap - 1 characters: "abcdef" with cap
// 4 gives "abc". A null text gives an empty line.
TEST(Http, BodyLine) {
    const struct {
        const char *text;
        size_t cap;
        const char *line;
    } cases[] = {
        {"one\ntwo", 64, "one"},
        {" \t\r\n  lead", 64, "lead"},
        {"\vvertical tab stays", 64, "\vvertical tab stays"},
        {"trailing  \r\nx", 64, "trailing  "},
        {"abcdef", 4, "abc"},
        {"abc", 1, ""},
        {"", 8, ""},
        {nullptr, 8, ""},
    };
    for (auto c : cases) {
        char line[64];
        std::memset(line, '#', sizeof line);
        kdra_first_line(c.text, line, c.cap);
        EXPECT_STREQ(c.line, line) << (c.text ? c.text : "(null)");
    }
    // A capacity of 0 writes nothing, not even a terminating NUL.
    char untouched[4] = "xyz";
    kdra_first_line("abc", untouched, 0);
    EXPECT_STREQ("xyz", untouched);
    kdra_first_line("abc", nullptr, 4); // no crash
}

// kdra_resp_free releases the body and zeroes status, body and len. A second call on the emptied
// response, or a null pointer, does nothing more.
TEST(Http, RespFreeIsRepeatable) {
    kdra_resp r{};
    r.status = 200;
    r.body = static_cast<char *>(std::malloc(4));
    std::memcpy(r.body, "abc", 4);
    r.len = 3;
    kdra_resp_free(&r);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(nullptr, r.body);
    EXPECT_EQ(0u, r.len);
    kdra_resp_free(&r);
    kdra_resp_free(nullptr);
}

} // namespace
