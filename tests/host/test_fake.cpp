// The fake transport's controls, driven through the loaded library the way a
// host scripts it; requests reach it through kdra_validate (account/info).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "fake_fixture.h"
#include "kdra_host.h"
#include "recording_io.h"

namespace {

// The key is pasted in unescaped.
std::string settings_for(const std::string &key) {
    return "{\"APIKey\":\"" + key + "\"}";
}

// The URL kdra_validate requests, for example the base URL followed by "account/info?apikey=key1".
std::string info_url(const std::string &key) {
    return std::string(kdra().kdra_base_url()) + "account/info?apikey=" + key;
}

const char *const kOk = R"({"status":"success"})";

class FakeControls : public fake_selected {
  protected:
    // out_ is cleared first so a call that writes nothing leaves an empty string, and its full
    // size is passed as the capacity.
    int validate(const std::string &key) {
        out_[0] = '\0';
        return kdra().kdra_validate(settings_for(key).c_str(), out_, sizeof out_);
    }
    std::string error() const { return kdra().kdra_last_error(); }

    char out_[1024];
};

// Only the exact upper-case methods GET and POST are accepted: lower case, a trailing space, empty
// text and null are refused with -8, as is a null URL. The unscripted request that follows is
// answered 404 and counted in the total but under no URL.
TEST_F(FakeControls, InvalidScriptsAreRefusedAndChangeNothing) {
    const std::string url = info_url("key1");
    const char *bad_methods[] = {"get", "PUT", "", "GET ", "post", nullptr};
    for (const char *m : bad_methods) {
        EXPECT_EQ(-8, kdra().kdra_fake_set(m, url.c_str(), 200, kOk)) << (m ? m : "(null)");
        EXPECT_EQ(-8, kdra().kdra_fake_fail(m, url.c_str(), "x")) << (m ? m : "(null)");
    }
    EXPECT_EQ(-8, kdra().kdra_fake_set("GET", nullptr, 200, kOk));
    EXPECT_EQ(-8, kdra().kdra_fake_fail("POST", nullptr, nullptr));

    // Nothing was scripted: the request is unscripted and answered 404.
    EXPECT_EQ(-2, validate("key1"));
    EXPECT_EQ("account/info answered HTTP 404", error());
    EXPECT_EQ(0, kdra().kdra_fake_calls("GET", url.c_str()));
    EXPECT_EQ(1, kdra().kdra_fake_calls(nullptr, nullptr));
}

// A null method counts every method for that URL. A null URL counts everything and ignores the
// method, so "POST" with null still gives 2.
TEST_F(FakeControls, ScriptedAnswerIsServedAndCounted) {
    const std::string url = info_url("key1");
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(0, kdra().kdra_fake_calls("GET", url.c_str()));
    EXPECT_EQ(0, validate("key1"));
    EXPECT_EQ(0, validate("key1"));
    EXPECT_EQ(2, kdra().kdra_fake_calls("GET", url.c_str()));
    EXPECT_EQ(2, kdra().kdra_fake_calls(nullptr, url.c_str()));
    EXPECT_EQ(0, kdra().kdra_fake_calls("POST", url.c_str()));
    EXPECT_EQ(2, kdra().kdra_fake_calls(nullptr, nullptr));
    EXPECT_EQ(2, kdra().kdra_fake_calls("POST", nullptr)); // method ignored without URL
    EXPECT_EQ(url, kdra().kdra_fake_last_url());
}

// A relative URL is resolved under kdra_base_url(), so both spellings count the same request. A
// rule under another root is never matched.
TEST_F(FakeControls, RelativeUrlsNameRequestsUnderTheApiRoot) {
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", "account/info?apikey=key1", 200, kOk));
    EXPECT_EQ(0, validate("key1"));
    EXPECT_EQ(1, kdra().kdra_fake_calls("GET", "account/info?apikey=key1"));
    EXPECT_EQ(1, kdra().kdra_fake_calls("GET", info_url("key1").c_str()));
    EXPECT_EQ(info_url("key1"), kdra().kdra_fake_last_url());
    // A rule under another root never answers the library's requests.
    kdra().kdra_fake_reset();
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", "https://elsewhere.test/api/account/info?apikey=key1",
                                      200, kOk));
    EXPECT_EQ(-2, validate("key1"));
    EXPECT_EQ("account/info answered HTTP 404", error());
}

// Re-scripting the same method and URL replaces the answer but keeps the hit count, which reaches
// 3 over the three calls. A null body answers 200 with nothing, giving -5.
TEST_F(FakeControls, ScriptingAgainReplacesAnswerAndKeepsHits) {
    const std::string url = info_url("key1");
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(0, validate("key1"));
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 500, kOk));
    EXPECT_EQ(-4, validate("key1"));
    EXPECT_EQ("account/info answered HTTP 500", error());
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, nullptr));
    EXPECT_EQ(-5, validate("key1"));
    EXPECT_EQ("account/info: the API returned no result", error());
    EXPECT_EQ(3, kdra().kdra_fake_calls("GET", url.c_str()));
}

// The default failure text is "connection refused". The key shows as *** in the message, and only
// the first line of a given text is kept.
TEST_F(FakeControls, FailureRulesReachTheCallerAsTransportFailures) {
    const std::string url = info_url("key1");
    const std::string shown = std::string(kdra().kdra_base_url()) + "account/info?apikey=***";
    ASSERT_EQ(0, kdra().kdra_fake_fail("GET", url.c_str(), nullptr));
    EXPECT_EQ(-4, validate("key1"));
    EXPECT_EQ("GET " + shown + ": connection refused", error());
    EXPECT_EQ("{\"error\":\"GET " + shown + ": connection refused\"}", std::string(out_));

    ASSERT_EQ(0, kdra().kdra_fake_fail("GET", url.c_str(), "name lookup timed out\nretry"));
    EXPECT_EQ(-4, validate("key1"));
    EXPECT_EQ("GET " + shown + ": name lookup timed out", error());

    // A later answer replaces the failure.
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(0, validate("key1"));
    EXPECT_EQ(3, kdra().kdra_fake_calls("GET", url.c_str()));
}

// An unscripted request counts in the total, but no rule is created for its URL.
TEST_F(FakeControls, UnscriptedRequestLeavesNoRule) {
    const std::string url = info_url("nobody");
    EXPECT_EQ(-2, validate("nobody"));
    EXPECT_EQ("account/info answered HTTP 404", error());
    EXPECT_EQ(1, kdra().kdra_fake_calls(nullptr, nullptr));
    EXPECT_EQ(0, kdra().kdra_fake_calls(nullptr, url.c_str()));
    EXPECT_EQ(url, kdra().kdra_fake_last_url());
}

// This key is answered authentication_failed without any script, so the result is -1. Its hits
// count under the URL until a scripted answer replaces it.
TEST_F(FakeControls, BadKeyIsRefusedLikeTheService) {
    const std::string url = info_url("QX-NIL-TOK");
    EXPECT_EQ(-1, validate("QX-NIL-TOK"));
    EXPECT_EQ("account/info: Premiumize error authentication_failed: Invalid api key", error());
    EXPECT_EQ(1, kdra().kdra_fake_calls("GET", url.c_str()));
    // The rule stays and counts like a scripted one; scripting replaces it.
    EXPECT_EQ(-1, validate("QX-NIL-TOK"));
    EXPECT_EQ(2, kdra().kdra_fake_calls("GET", url.c_str()));
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(0, validate("QX-NIL-TOK"));
    EXPECT_EQ(3, kdra().kdra_fake_calls("GET", url.c_str()));
}

// With no POST made, the last body is empty for a scripted URL, an unknown URL and null alike.
TEST_F(FakeControls, LastBodyWithoutPostsIsEmpty) {
    const std::string url = info_url("key1");
    ASSERT_EQ(0, kdra().kdra_fake_set("POST", url.c_str(), 200, kOk));
    EXPECT_STREQ("", kdra().kdra_fake_last_body(url.c_str()));
    EXPECT_STREQ("", kdra().kdra_fake_last_body("https://never.test/"));
    EXPECT_STREQ("", kdra().kdra_fake_last_body(nullptr));
}

// Reset clears rules, counts and the last URL, and may be called repeatedly.
TEST_F(FakeControls, ResetForgetsEverything) {
    const std::string url = info_url("key1");
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(0, validate("key1"));
    kdra().kdra_fake_reset();
    EXPECT_EQ(0, kdra().kdra_fake_calls(nullptr, nullptr));
    EXPECT_EQ(0, kdra().kdra_fake_calls("GET", url.c_str()));
    EXPECT_STREQ("", kdra().kdra_fake_last_url());
    EXPECT_EQ(-2, validate("key1")); // the rule is gone
    kdra().kdra_fake_reset();
    kdra().kdra_fake_reset();
}

// Rules can be set while a host table is selected, but requests go to that table until
// kdra_use_fake selects the fake again.
TEST_F(FakeControls, ScriptOutlivesSelectionChanges) {
    const std::string url = info_url("key1");
    recording_io host;
    kdra_io table = host.table();
    ASSERT_EQ(0, kdra().kdra_set_io(&table));
    // Scripting works while another transport is selected; its requests do
    // not reach the fake.
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url.c_str(), 200, kOk));
    EXPECT_EQ(-2, validate("key1")); // the host table answers "not scripted" 404
    EXPECT_EQ(0, kdra().kdra_fake_calls(nullptr, nullptr));
    EXPECT_EQ(1u, host.requests().size());
    ASSERT_EQ(0, kdra().kdra_use_fake());
    EXPECT_EQ(0, validate("key1"));
    EXPECT_EQ(1, kdra().kdra_fake_calls("GET", url.c_str()));
    kdra().kdra_set_io(nullptr);
    EXPECT_EQ(host.handed_out(), host.freed());
}

// kdra_fake_last_url returns a per-thread text: the other thread's call leaves seen unchanged. The
// returned pointer may be passed straight back into another control call.
TEST_F(FakeControls, InspectionTextsBelongToTheThread) {
    const std::string a = info_url("first");
    const std::string b = info_url("second");
    EXPECT_EQ(-2, validate("first"));
    const char *seen = kdra().kdra_fake_last_url();
    EXPECT_EQ(a, seen);
    std::string other;
    std::thread([&] {
        EXPECT_EQ(-2, kdra().kdra_validate(settings_for("second").c_str(), nullptr, 0));
        other = kdra().kdra_fake_last_url();
    }).join();
    EXPECT_EQ(b, other);
    EXPECT_EQ(a, seen); // this thread's text is untouched by the other thread
    // The returned text may be handed straight back in.
    EXPECT_STREQ("", kdra().kdra_fake_last_body(kdra().kdra_fake_last_url()));
}

} // namespace
