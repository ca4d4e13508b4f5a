// The library's outward face as a host meets it: identity, transport
// selection, the order of checks, the output buffer rules, per-thread
// results and key scrubbing.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kdra_host.h"
#include "recording_io.h"

namespace {

// Valid settings shared by most tests; the four-character key is long enough to be scrubbed from
// messages, as KeyIsScrubbedFromMessagesLongerThanThreeCharacters shows.
const char *const settings = "{\"APIKey\":\"abcd\"}";
// What a root listing ("" or NULL folder) returns: two fixed folders with size -1, built without
// any request to the transport.
const std::string root_listing =
    "[{\"name\":\"transfers\",\"path\":\"transfers\",\"folder\":true,\"size\":-1},"
    "{\"name\":\"files\",\"path\":\"files\",\"folder\":true,\"size\":-1}]";

// Each test starts and ends with no transport selected and writes refused.
struct Frame : ::testing::Test {
    // Records every request made through its table, so a test can prove that a call stopped before
    // any I/O by finding io.requests() empty.
    recording_io io;
    kdra_io table = io.table();
    char out[4096];

    // The transport selection and the write switch are library-wide, so each test resets them
    // rather than inheriting another test's state.
    void SetUp() override {
        kdra().kdra_set_io(nullptr);
        kdra().kdra_allow_writes(0);
        // A non-empty marker, so a test can tell whether a call wrote the buffer at all.
        out[0] = '\x7f';
        out[1] = '\0';
    }
    void TearDown() override {
        kdra().kdra_set_io(nullptr);
        kdra().kdra_allow_writes(0);
    }
    // ASSERT stops the test at once if the recording table is refused, since every later
    // expectation depends on it.
    void use_host() { ASSERT_EQ(0, kdra().kdra_set_io(&table)); }
};

TEST_F(Frame, Identity) {
    EXPECT_STREQ("1.0.0", kdra().kdra_version());
    EXPECT_STREQ("Premiumize", kdra().kdra_runtime_type());
    EXPECT_EQ(47, kdra().kdra_caps());
    EXPECT_STREQ("https://www.premiumize.me/api/", kdra().kdra_base_url());
    const kdra_handler *h = kdra().kdhnd_get();
    ASSERT_NE(nullptr, h);
    EXPECT_STREQ("Premiumize", h->name);
    EXPECT_EQ(47, h->caps);
    EXPECT_NE(nullptr, h->validate);
    EXPECT_NE(nullptr, h->list);
    EXPECT_NE(nullptr, h->stream_url);
    EXPECT_NE(nullptr, h->download);
    // A second call returns the same pointer, so the handler record is not rebuilt per call.
    EXPECT_EQ(h, kdra().kdhnd_get());
}

// Without a transport every operation answers -4; the message reaches the host three ways: as JSON
// in out, as plain text from kdra_last_error, and as an empty kdra_result_json.
TEST_F(Frame, NoTransportAnswersMinus4WithErrorJson) {
    EXPECT_EQ(-4, kdra().kdra_validate(settings, out, sizeof out));
    EXPECT_STREQ("{\"error\":\"no transport\"}", out);
    EXPECT_STREQ("no transport", kdra().kdra_last_error());
    EXPECT_STREQ("", kdra().kdra_result_json());
    EXPECT_EQ(-4, kdra().kdra_list(settings, nullptr, out, sizeof out));
    EXPECT_EQ(-4, kdra().kdra_stream_url(settings, "{\"link\":\"L\"}", out, sizeof out));
    EXPECT_EQ(-4, kdra().kdra_download(settings, "{\"Link\":\"x\"}", out, sizeof out));
}

TEST_F(Frame, ChecksComeInOrderSettingsTransportEntry) {
    // Bad settings win over a missing transport.
    EXPECT_EQ(-8, kdra().kdra_validate("{}", out, sizeof out));
    EXPECT_STREQ("{\"error\":\"APIKey is empty\"}", out);
    // NULL settings count as bad settings too, with their own message.
    EXPECT_EQ(-8, kdra().kdra_list(nullptr, nullptr, out, sizeof out));
    EXPECT_STREQ("{\"error\":\"settings are NULL\"}", out);
    // A missing transport wins over a bad entry.
    EXPECT_EQ(-4, kdra().kdra_stream_url(settings, "not json", out, sizeof out));
    use_host();
    EXPECT_EQ(-8, kdra().kdra_stream_url(settings, "not json", out, sizeof out));
    EXPECT_STREQ("{\"error\":\"entry is not a JSON object\"}", out);
    // The entry is rejected before any request goes out.
    EXPECT_TRUE(io.requests().empty());
}

TEST_F(Frame, TransportSelection) {
    kdra_io no_post = table;
    no_post.post = nullptr;
    kdra_io no_get = table;
    no_get.get = nullptr;
    // A table lacking get or post is refused with -8 and does not replace the current selection.
    EXPECT_EQ(-8, kdra().kdra_set_io(&no_post));
    EXPECT_EQ(-8, kdra().kdra_set_io(&no_get));
    // Even the root listing, which needs no request, still demands a transport.
    EXPECT_EQ(-4, kdra().kdra_list(settings, "", out, sizeof out)); // still none

    kdra_io copy = table;
    copy.free = nullptr; // free is optional
    ASSERT_EQ(0, kdra().kdra_set_io(&copy));
    // Clearing the host's table after selection changes nothing, because the library works from
    // its own copy.
    copy = kdra_io{}; // the library keeps its own copy
    EXPECT_EQ(0, kdra().kdra_list(settings, "", out, sizeof out));

    EXPECT_EQ(-8, kdra().kdra_set_io(&no_post)); // host table stays in force
    EXPECT_EQ(0, kdra().kdra_list(settings, nullptr, out, sizeof out));
    // kdra_use_curl answers -6 and leaves the host table selected.
    EXPECT_EQ(-6, kdra().kdra_use_curl()); // and again
    EXPECT_EQ(0, kdra().kdra_list(settings, nullptr, out, sizeof out));

    // Switching to the fake transport succeeds, and it serves the root listing too.
    EXPECT_EQ(0, kdra().kdra_use_fake());
    EXPECT_EQ(-6, kdra().kdra_use_curl());
    EXPECT_EQ(0, kdra().kdra_list(settings, nullptr, out, sizeof out));

    // Passing NULL is how the selection is cleared; it succeeds and brings back the no-transport
    // answer.
    EXPECT_EQ(0, kdra().kdra_set_io(nullptr));
    EXPECT_EQ(-4, kdra().kdra_list(settings, nullptr, out, sizeof out));
    EXPECT_STREQ("{\"error\":\"no transport\"}", out);
}

// Each case shows which folder strings reach the service and which id goes out; in the requested
// cases the first character is dropped and the rest is percent-encoded, so "transfers/" is sent as
// "ransfers%2F".
TEST_F(Frame, ListRouting) {
    use_host();
    struct {
        const char *folder;
        int rc;
        const char *requested; // the folder id sent, or NULL for no request
    } cases[] = {
        {"", 0, nullptr},     {"Transfers", -2, nullptr},
        {"f", -2, nullptr},   {"f/x", -2, nullptr},
        {"f.x", -2, nullptr}, {"F1", -2, nullptr},
        {"x", -2, nullptr},   {"transfers/", -2, "ransfers%2F"},
        {"t-1", -2, "-1"},    {"f_x", -2, "_x"},
        {"fAb3", -2, "Ab3"},
    };
    // Counting requests before and after each call shows whether the call reached the transport.
    for (auto c : cases) {
        size_t before = io.requests().size();
        EXPECT_EQ(c.rc, kdra().kdra_list(settings, c.folder, out, sizeof out)) << c.folder;
        auto reqs = io.requests();
        if (!c.requested) {
            EXPECT_EQ(before, reqs.size()) << c.folder;
            // A -2 with no request means the folder was rejected locally, and the message quotes
            // the folder exactly as given.
            if (c.rc == -2) {
                EXPECT_EQ(std::string("{\"error\":\"no such folder: ") + c.folder + "\"}", out);
            }
            continue;
        }
        ASSERT_EQ(before + 1, reqs.size()) << c.folder;
        EXPECT_EQ("GET", reqs.back().method);
        std::string tail = std::string("&id=") + c.requested;
        EXPECT_NE(std::string::npos, reqs.back().url.find("folder/list?apikey=abcd"));
        // Comparing the URL's tail requires the id to be its last parameter.
        EXPECT_EQ(tail, reqs.back().url.substr(reqs.back().url.size() - tail.size())) << c.folder;
    }
}

TEST_F(Frame, RootListingNeedsSettingsAndTransportButNoRequest) {
    use_host();
    ASSERT_EQ(0, kdra().kdra_list(settings, nullptr, out, sizeof out));
    EXPECT_EQ(root_listing, out);
    EXPECT_EQ(root_listing, kdra().kdra_result_json());
    EXPECT_STREQ("", kdra().kdra_last_error());
    EXPECT_TRUE(io.requests().empty());
}

// The text needs one byte more than its length for the terminator: with n characters, a capacity
// of n+1 succeeds and n fails.
TEST_F(Frame, OutputBufferEdges) {
    use_host();
    const int32_t n = static_cast<int32_t>(root_listing.size());
    ASSERT_EQ(0, kdra().kdra_list(settings, "", out, n + 1));
    EXPECT_EQ(root_listing, out);

    // On -9, out is left as an empty string, while the full text stays readable through
    // kdra_result_json.
    for (int32_t cap : {n, int32_t{1}}) {
        std::memset(out, 'z', sizeof out);
        EXPECT_EQ(-9, kdra().kdra_list(settings, "", out, cap)) << cap;
        EXPECT_STREQ("", out);
        EXPECT_EQ(root_listing, kdra().kdra_result_json());
        EXPECT_STREQ("output buffer too small", kdra().kdra_last_error());
    }
}

// A real failure keeps its own code even when the buffer cannot hold the error JSON; -9 is
// reserved for successes that do not fit.
TEST_F(Frame, FailureNeverBecomesBufferTooSmall) {
    use_host();
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(-2, kdra().kdra_list(settings, "nowhere", out, 5));
    EXPECT_STREQ("", out);
    EXPECT_STREQ("no such folder: nowhere", kdra().kdra_last_error());
    EXPECT_STREQ("", kdra().kdra_result_json());
    EXPECT_EQ(-2, kdra().kdra_list(settings, "nowhere", nullptr, 0));
    EXPECT_EQ(-2, kdra().kdra_list(settings, "nowhere", out, 0));
}

TEST_F(Frame, FlatNoBufferRuleAgainstSlotCall) {
    use_host();
    for (int32_t cap : {int32_t{0}, int32_t{-1}}) {
        // Capacity 0 with NULL and capacity -1 with a real buffer both mean that no buffer is
        // wanted, and the flat call then succeeds.
        EXPECT_EQ(0, kdra().kdra_list(settings, "", cap ? out : nullptr, cap));
        EXPECT_EQ(root_listing, kdra().kdra_result_json());
        EXPECT_STREQ("", kdra().kdra_last_error());
    }
    const kdra_handler *h = kdra().kdhnd_get();
    // The slot form treats the same NULL, 0 pair as a buffer too small, yet still stores the
    // result and the error for the thread.
    EXPECT_EQ(-9, h->list(&table, settings, "", nullptr, 0));
    EXPECT_EQ(root_listing, kdra().kdra_result_json());
    EXPECT_STREQ("output buffer too small", kdra().kdra_last_error());
    // Slots take their table on every call, whatever is selected.
    ASSERT_EQ(0, kdra().kdra_set_io(nullptr));
    // The slot uses the table passed to it even when nothing is selected; a NULL table gives -4.
    EXPECT_EQ(0, h->list(&table, settings, "", out, sizeof out));
    EXPECT_EQ(-4, h->list(nullptr, settings, "", out, sizeof out));
}

TEST_F(Frame, KeyIsScrubbedFromMessagesLongerThanThreeCharacters) {
    use_host();
    // Each occurrence of the key becomes one '*' per character: "xabcdabcdy" becomes "x" plus 8
    // stars plus "y".
    EXPECT_EQ(-2, kdra().kdra_list("{\"APIKey\":\"abcd\"}", "xabcdabcdy", out, sizeof out));
    EXPECT_STREQ("{\"error\":\"no such folder: x********y\"}", out);
    EXPECT_STREQ("no such folder: x********y", kdra().kdra_last_error());
    // A three-character key is left visible.
    EXPECT_EQ(-2, kdra().kdra_list("{\"APIKey\":\"abc\"}", "xabcy", out, sizeof out));
    EXPECT_STREQ("{\"error\":\"no such folder: xabcy\"}", out);
}

TEST_F(Frame, ErrorMessagesAreJsonEscaped) {
    use_host();
    EXPECT_EQ(-2, kdra().kdra_list(settings, "a\"b\\c\x01", out, sizeof out));
    EXPECT_STREQ("{\"error\":\"no such folder: a\\\"b\\\\c\\u0001\"}", out);
}

// Result and error live per thread: a new thread starts with both empty, and its success leaves
// the main thread's failure intact.
TEST_F(Frame, ResultsArePerThread) {
    use_host();
    ASSERT_EQ(-2, kdra().kdra_list(settings, "nowhere", out, sizeof out));
    std::string other_result, other_error, fresh_result, fresh_error;
    std::thread t([&] {
        fresh_result = kdra().kdra_result_json();
        fresh_error = kdra().kdra_last_error();
        char o[512];
        // The return code does not matter here; only what the call leaves for this thread is read.
        kdra().kdra_list(settings, "", o, sizeof o);
        other_result = kdra().kdra_result_json();
        other_error = kdra().kdra_last_error();
    });
    t.join();
    EXPECT_EQ("", fresh_result);
    EXPECT_EQ("", fresh_error);
    EXPECT_EQ(root_listing, other_result);
    EXPECT_EQ("", other_error);
    EXPECT_STREQ("no such folder: nowhere", kdra().kdra_last_error());
    EXPECT_STREQ("", kdra().kdra_result_json());
}

// The thread's last result may be an input of the next call, which then
// must not reuse its memory before reading it.
TEST_F(Frame, LastResultAsNextInput) {
    use_host();
    // A link of about a thousand characters makes the stream result a long string.
    const std::string entry = "{\"link\":\"https://host/" + std::string(1000, 'a') + "\"}";
    ASSERT_EQ(0, kdra().kdra_stream_url(settings, entry.c_str(), out, sizeof out));
    const std::string first = out;
    ASSERT_EQ(first, kdra().kdra_result_json());
    // Used as settings it lacks a key, which is only known by reading it.
    EXPECT_EQ(-8,
              kdra().kdra_stream_url(kdra().kdra_result_json(), entry.c_str(), out, sizeof out));
    EXPECT_STREQ("APIKey is empty", kdra().kdra_last_error());
    ASSERT_EQ(0, kdra().kdra_stream_url(settings, entry.c_str(), out, sizeof out));
    // The previous result is a JSON object without locator, link, path or id; getting -2 with that
    // message shows it was parsed before its memory was reused.
    EXPECT_EQ(-2, kdra().kdra_stream_url(settings, kdra().kdra_result_json(), out, sizeof out));
    EXPECT_STREQ("entry has no locator/link/path/id", kdra().kdra_last_error());
}

TEST_F(Frame, WriteSwitch) {
    use_host();
    const char *request = "{\"Link\":\"\"}";
    // Downloads are refused with -7 until writes are allowed.
    EXPECT_EQ(-7, kdra().kdra_download(settings, request, out, sizeof out));
    EXPECT_STREQ("download() adds transfers to the account; call kdra_allow_writes(1) first",
                 kdra().kdra_last_error());
    // Any nonzero value switches writes on; the empty Link then fails the request check with -8,
    // still without any request sent.
    EXPECT_EQ(0, kdra().kdra_allow_writes(5));
    EXPECT_EQ(-8, kdra().kdra_download(settings, request, out, sizeof out));
    EXPECT_EQ(0, kdra().kdra_allow_writes(0));
    EXPECT_EQ(-7, kdra().kdra_download(settings, request, out, sizeof out));
    EXPECT_TRUE(io.requests().empty());
}

TEST_F(Frame, RedactExport) {
    EXPECT_STREQ("", kdra().kdra_redact(nullptr));
    // Credentials before the host are dropped and the apikey value is replaced, while other
    // parameters stay.
    EXPECT_STREQ("https://h/x?apikey=***&a=1", kdra().kdra_redact("https://u:p@h/x?apikey=K&a=1"));
    std::string long_url = "https://h/?" + std::string(3000, 'a');
    // Redacted output is cut at 2047 characters.
    EXPECT_EQ(long_url.substr(0, 2047), kdra().kdra_redact(long_url.c_str()));
}

} // namespace
