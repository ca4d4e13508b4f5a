// The fake transport's table itself: request matching, agent normalisation,
// posted bodies and the transport contract of its callbacks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/alloc.h"
#include "base/text.h"
#include "kdra/kdra.h"
#include "wire/fake.h"
#include "wire/http.h"
#include "wire/status.h"

namespace {

struct reply {
    int rc;
    int32_t status;
    std::string answer;
    std::string error;
    bool has_answer;
    bool has_error;
};

class FakeIo : public ::testing::Test {
  protected:
    void SetUp() override { kdra_fake_reset(); }
    void TearDown() override { kdra_fake_reset(); }

    static reply settle(int rc, int32_t status, char *answer, char *error) {
        reply r{rc,
                status,
                answer ? answer : "",
                error ? error : "",
                answer != nullptr,
                error != nullptr};
        io_->free(io_->ctx, answer);
        io_->free(io_->ctx, error);
        return r;
    }
    static reply get(const char *url) {
        char *answer = reinterpret_cast<char *>(1);
        char *error = reinterpret_cast<char *>(1);
        int32_t status = -7;
        int rc = io_->get(io_->ctx, url, &answer, &status, &error);
        return settle(rc, status, answer, error);
    }
    static reply post(const char *url, const char *body) {
        char *answer = nullptr;
        char *error = nullptr;
        int32_t status = 0;
        int rc = io_->post(io_->ctx, url, body, "text/plain", &answer, &status, &error);
        return settle(rc, status, answer, error);
    }

    static inline const kdra_io *io_ = kdra_io_fake();
};

TEST_F(FakeIo, TableShape) {
    ASSERT_NE(nullptr, io_);
    EXPECT_EQ(io_, kdra_io_fake());
    EXPECT_EQ(nullptr, io_->ctx);
    EXPECT_NE(nullptr, io_->get);
    EXPECT_NE(nullptr, io_->post);
    EXPECT_NE(nullptr, io_->free);
}

TEST_F(FakeIo, UnscriptedAndScripted) {
    reply miss = get("https://h/a");
    EXPECT_EQ(0, miss.rc);
    EXPECT_EQ(404, miss.status);
    EXPECT_EQ("The requested resource could not be found.", miss.answer);
    EXPECT_FALSE(miss.has_error);

    ASSERT_EQ(0, kdra_fake_set("GET", "https://h/a", 203, "hello"));
    reply hit = get("https://h/a");
    EXPECT_EQ(0, hit.rc);
    EXPECT_EQ(203, hit.status);
    EXPECT_EQ("hello", hit.answer);
    // Matching is exact and per method.
    EXPECT_EQ(404, get("https://h/a/").status);
    EXPECT_EQ(404, get("https://H/a").status);
    EXPECT_EQ(404, post("https://h/a", "").status);
    EXPECT_EQ(1, kdra_fake_calls("GET", "https://h/a"));
    EXPECT_EQ(5, kdra_fake_calls(nullptr, nullptr));
}

TEST_F(FakeIo, RelativeRulesAreUnderTheApiRoot) {
    // A URL without "://" names a request under the API root, in every control.
    const std::string full = std::string(kdra_base_url()) + "account/info?apikey=k";
    ASSERT_EQ(0, kdra_fake_set("GET", "account/info?apikey=k", 200, "rel"));
    EXPECT_EQ("rel", get(full.c_str()).answer);
    EXPECT_EQ(1, kdra_fake_calls("GET", "account/info?apikey=k"));
    EXPECT_EQ(1, kdra_fake_calls("GET", full.c_str()));
    // The same pair written in full is the same rule.
    ASSERT_EQ(0, kdra_fake_set("GET", full.c_str(), 201, "full"));
    EXPECT_EQ("full", get(full.c_str()).answer);
    EXPECT_EQ(2, kdra_fake_calls("GET", "account/info?apikey=k"));

    ASSERT_EQ(0, kdra_fake_fail("POST", "transfer/create?apikey=k", "reset"));
    const std::string create = std::string(kdra_base_url()) + "transfer/create?apikey=k";
    EXPECT_EQ("reset", post(create.c_str(), "src=x").error);
    EXPECT_STREQ("src=x", kdra_fake_last_body("transfer/create?apikey=k"));
    EXPECT_STREQ(create.c_str(), kdra_fake_last_url());

    // A full URL stays exact: another root is another rule.
    ASSERT_EQ(0, kdra_fake_set("GET", "http://127.0.0.1:1/api/account/info?apikey=k", 200, "x"));
    EXPECT_EQ("full", get(full.c_str()).answer);
    EXPECT_EQ(404, get("account/info?apikey=k").status); // requests are never resolved

    // Any scheme makes a URL full: a link the download fetches, such as a
    // magnet link it does not take as one, is scripted as it is requested.
    const char *odd = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef0123456";
    ASSERT_EQ(0, kdra_fake_set("GET", odd, 200, "odd"));
    EXPECT_EQ("odd", get(odd).answer);
    ASSERT_EQ(0, kdra_fake_set("GET", "account/x?t=a:b", 200, "colon"));
    EXPECT_EQ("colon", get((std::string(kdra_base_url()) + "account/x?t=a:b").c_str()).answer);
}

TEST_F(FakeIo, FailureRule) {
    ASSERT_EQ(0, kdra_fake_fail("POST", "https://h/x", "broken pipe"));
    reply r = post("https://h/x", "a=1");
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ(0, r.status);
    EXPECT_FALSE(r.has_answer);
    EXPECT_EQ("broken pipe", r.error);
    // The failed request still counts and records its body.
    EXPECT_EQ(1, kdra_fake_calls("POST", "https://h/x"));
    EXPECT_STREQ("a=1", kdra_fake_last_body("https://h/x"));
}

TEST_F(FakeIo, NullUrlCountsNothing) {
    get("https://h/first");
    reply r = get(nullptr);
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ("null url", r.error);
    EXPECT_FALSE(r.has_answer);
    EXPECT_EQ(-1, post(nullptr, "x").rc);
    EXPECT_EQ(1, kdra_fake_calls(nullptr, nullptr));
    EXPECT_STREQ("https://h/first", kdra_fake_last_url());
}

TEST_F(FakeIo, PostedBodies) {
    const char *url = "https://h/api/transfer/create?apikey=k";
    ASSERT_EQ(0, kdra_fake_set("POST", url, 200, "{}"));
    ASSERT_EQ(0, kdra_fake_set("GET", url, 200, "{}"));
    EXPECT_STREQ("", kdra_fake_last_body(url));
    post(url, "src=one");
    EXPECT_STREQ("src=one", kdra_fake_last_body(url));
    post(url, "src=two");
    post(url, "");      // an empty body leaves the last one
    post(url, nullptr); // as does none
    EXPECT_STREQ("src=two", kdra_fake_last_body(url));
    get(url);
    EXPECT_EQ(4, kdra_fake_calls("POST", url));
    EXPECT_EQ(1, kdra_fake_calls("GET", url));
    EXPECT_EQ(5, kdra_fake_calls(nullptr, url));
    // Re-scripting keeps the last body.
    ASSERT_EQ(0, kdra_fake_set("POST", url, 500, "x"));
    EXPECT_STREQ("src=two", kdra_fake_last_body(url));
    EXPECT_EQ(4, kdra_fake_calls("POST", url));

    // A body sent to an unscripted URL is not kept anywhere.
    post("https://h/other", "lost");
    EXPECT_STREQ("", kdra_fake_last_body("https://h/other"));
}

TEST_F(FakeIo, InspectionTextsMayBeHandedBack) {
    const char *url = "https://h/p";
    ASSERT_EQ(0, kdra_fake_set("POST", url, 200, "{}"));
    post(url, "body");
    const char *last = kdra_fake_last_url();
    EXPECT_STREQ(url, last);
    // The previous text is this call's argument; it is read before it is
    // replaced.
    EXPECT_STREQ("body", kdra_fake_last_body(last));
    // And a text of last_body handed back as a URL is read before it goes.
    const char *again = kdra_fake_last_body(kdra_fake_last_url());
    EXPECT_STREQ("", kdra_fake_last_body(again));
}

TEST_F(FakeIo, AgentValueIsNormalised) {
    const char *scripted = "https://h/api/x?agent=kestrelviewer&id=1";
    ASSERT_EQ(0, kdra_fake_set("GET", scripted, 200, "norm"));
    const char *variants[] = {
        "https://h/api/x?agent=&id=1",
        "https://h/api/x?agent=OtherPlayer%201.0&id=1",
        "https://h/api/x?agent=kestrelviewer&id=1",
    };
    for (const char *v : variants) {
        reply r = get(v);
        EXPECT_EQ(0, r.rc) << v;
        EXPECT_EQ("norm", r.answer) << v;
        EXPECT_STREQ(v, kdra_fake_last_url());
    }
    EXPECT_EQ(3, kdra_fake_calls("GET", scripted));
    // The requested URL gets no rule of its own.
    EXPECT_EQ(0, kdra_fake_calls("GET", variants[0]));
    // Other parameters still have to match; the method too.
    EXPECT_EQ(404, get("https://h/api/x?agent=z&id=2").status);
    EXPECT_EQ(404, post("https://h/api/x?agent=z&id=1", "").status);
    // "agent=" inside a longer name is normalised all the same.
    ASSERT_EQ(0, kdra_fake_set("GET", "https://h/?useragent=kestrelviewer", 200, "ua"));
    EXPECT_EQ("ua", get("https://h/?useragent=curl").answer);
    // The value runs to the end when no "&" follows.
    ASSERT_EQ(0, kdra_fake_set("GET", "https://h/?q=1&agent=kestrelviewer", 200, "end"));
    EXPECT_EQ(404, get("https://h/?q=1&agent=a&b").status);
    EXPECT_EQ("end", get("https://h/?q=1&agent=abc").answer);
    // An exact rule for the requested URL wins over the normalised one.
    ASSERT_EQ(0, kdra_fake_set("GET", variants[0], 201, "own"));
    EXPECT_EQ("own", get(variants[0]).answer);
}

TEST_F(FakeIo, OnlyTheFirstAgentIsNormalised) {
    ASSERT_EQ(0, kdra_fake_set("GET", "https://h/?agent=kestrelviewer&agent=x", 200, "first"));
    EXPECT_EQ("first", get("https://h/?agent=y&agent=x").answer);
    ASSERT_EQ(0, kdra_fake_set("GET", "https://h/?agent=y&agent=kestrelviewer", 200, "second"));
    EXPECT_EQ(404, get("https://h/?agent=kestrelviewer&agent=z").status);
}

TEST_F(FakeIo, OverlongRewriteIsNotTried) {
    // The rewritten URL must fit 8199 characters.
    std::string head = "https://h/?agent=";
    std::string rest_fit = "&p=" + std::string(8199 - head.size() - 13 - 3, 'p');
    std::string rule_fit = head + "kestrelviewer" + rest_fit;
    ASSERT_EQ(8199u, rule_fit.size());
    ASSERT_EQ(0, kdra_fake_set("GET", rule_fit.c_str(), 200, "fit"));
    EXPECT_EQ("fit", get((head + rest_fit).c_str()).answer);

    std::string rest_long = rest_fit + "p";
    std::string rule_long = head + "kestrelviewer" + rest_long;
    ASSERT_EQ(0, kdra_fake_set("GET", rule_long.c_str(), 200, "long"));
    EXPECT_EQ(404, get((head + rest_long).c_str()).status);
    EXPECT_EQ("long", get(rule_long.c_str()).answer);
}

TEST_F(FakeIo, BadKeyRule) {
    const char *url = "https://h/api/item/details?apikey=QX-NIL-TOK&id=3";
    reply r = get(url);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ(R"({"status":"error","code":"authentication_failed","message":"Invalid api key"})",
              r.answer);
    EXPECT_EQ(1, kdra_fake_calls("GET", url));
    EXPECT_EQ(0, kdra_fake_calls("POST", url));
    reply p = post(url, "id=3");
    EXPECT_EQ(200, p.status);
    EXPECT_EQ(1, kdra_fake_calls("POST", url));
    EXPECT_STREQ("id=3", kdra_fake_last_body(url));
    // A scripted rule for the pair comes first.
    const char *scripted = "https://h/?apikey=QX-NIL-TOK";
    ASSERT_EQ(0, kdra_fake_set("GET", scripted, 200, "scripted"));
    EXPECT_EQ("scripted", get(scripted).answer);
}

TEST_F(FakeIo, ManyRulesStayReachable) {
    // Past the first block of 32 and its doublings.
    for (int i = 0; i < 200; ++i) {
        std::string url = "https://h/r" + std::to_string(i);
        ASSERT_EQ(0, kdra_fake_set(i % 2 ? "GET" : "POST", url.c_str(), 200 + i % 50, url.c_str()));
    }
    for (int i = 0; i < 200; ++i) {
        std::string url = "https://h/r" + std::to_string(i);
        reply r = i % 2 ? get(url.c_str()) : post(url.c_str(), "b");
        EXPECT_EQ(200 + i % 50, r.status);
        EXPECT_EQ(url, r.answer);
    }
    EXPECT_EQ(200, kdra_fake_calls(nullptr, nullptr));
}

TEST_F(FakeIo, ThroughTheExchange) {
    // The fake as the library meets it: its texts are released by kdra_http.
    const char *url = "https://h/api/account/info?apikey=k";
    ASSERT_EQ(0, kdra_fake_set("GET", url, 200, "{\"status\":\"success\"}"));
    kdra_resp resp{};
    char msg[256] = "";
    ASSERT_EQ(kdra_http_status::answered, kdra_http(io_, url, nullptr, &resp, msg, sizeof msg));
    EXPECT_EQ(200, resp.status);
    EXPECT_STREQ("{\"status\":\"success\"}", resp.body);
    kdra_resp_free(&resp);
    ASSERT_EQ(0, kdra_fake_fail("GET", url, nullptr));
    EXPECT_EQ(kdra_http_status::failed, kdra_http(io_, url, nullptr, &resp, msg, sizeof msg));
    EXPECT_STREQ("GET https://h/api/account/info?apikey=***: connection refused", msg);
}

int g_fail_countdown = 0; // fail the allocation this many calls from now

bool fail_countdown() {
    return --g_fail_countdown == 0;
}

// Runs f with the n-th allocation from now failing.
template <class F> auto with_failing_alloc(int n, F f) {
    g_fail_countdown = n;
    kdra_alloc_set_hook(fail_countdown);
    auto r = f();
    kdra_alloc_set_hook(nullptr);
    return r;
}

TEST_F(FakeIo, ScriptingOutOfMemoryChangesNothing) {
    const char *url = "https://h/m";
    ASSERT_EQ(0, kdra_fake_set("GET", url, 200, "old"));
    get(url);
    // The answer copy fails: the rule keeps its answer and its hits.
    EXPECT_EQ(-9, with_failing_alloc(1, [&] { return kdra_fake_set("GET", url, 500, "new"); }));
    EXPECT_EQ(-9, with_failing_alloc(1, [&] { return kdra_fake_fail("GET", url, "x"); }));
    reply r = get(url);
    EXPECT_EQ(200, r.status);
    EXPECT_EQ("old", r.answer);
    EXPECT_EQ(2, kdra_fake_calls("GET", url));
    // A new rule that cannot be added (array, method or URL copy) leaves no
    // trace.
    for (int n = 1; n <= 4; ++n) {
        kdra_fake_reset();
        int rc = with_failing_alloc(n, [&] { return kdra_fake_set("POST", url, 200, "a"); });
        EXPECT_EQ(-9, rc) << n;
        EXPECT_EQ(404, post(url, "").status) << n;
        EXPECT_EQ(0, kdra_fake_calls(nullptr, url)) << n;
    }
}

TEST_F(FakeIo, RequestOutOfMemory) {
    const char *url = "https://h/r";
    ASSERT_EQ(0, kdra_fake_set("GET", url, 200, "answer"));
    // Allocations of one request: last URL copy, then the answer copy.
    reply r = with_failing_alloc(2, [&] { return get(url); });
    EXPECT_EQ(-1, r.rc);
    EXPECT_FALSE(r.has_answer);
    EXPECT_EQ("out of memory", r.error);
    EXPECT_EQ(1, kdra_fake_calls("GET", url));
    // Without the last URL copy the request is still served.
    r = with_failing_alloc(1, [&] { return get(url); });
    EXPECT_EQ("answer", r.answer);
    EXPECT_STREQ("", kdra_fake_last_url());
    // An unscripted request whose 404 text cannot be copied.
    r = with_failing_alloc(2, [&] { return get("https://h/none"); });
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ("out of memory", r.error);
    EXPECT_STREQ("", with_failing_alloc(1, [] { return kdra_fake_last_url(); }));
}

} // namespace
