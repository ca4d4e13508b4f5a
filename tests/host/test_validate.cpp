// Account validation end to end, on the fake and on a host transport table.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "kdra_host.h"
#include "recording_io.h"

namespace {

// The smallest answer the library accepts as success.
const char *const kOk = R"({"status":"success"})";

// Every expected URL is built on the base URL the library itself reports.
std::string base() {
    return kdra().kdra_base_url();
}

// True for the generated identifier's shape: 8-4-4-4-12 lower-case hex
// digits, third group starting with 4, fourth with 9, and the last three
// digits repeating the three after "-9".
bool generated_shape(const std::string &id) {
    static const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-9[0-9a-f]{3}-[0-9a-f]{12}");
    // Groups start at offsets 0, 9, 14, 19 and 24, so the three digits after "-9" sit at 20 to 22,
    // and the last three of the 36 characters at 33 to 35.
    return std::regex_match(id, shape) && id.substr(33, 3) == id.substr(20, 3);
}

// The identifier out of a validation answer, or "" when the answer does not
// have the expected frame.
std::string id_of(const std::string &answer) {
    const std::string head = R"({"RuntimeType":"Premiumize","ID":")";
    // rfind(head, 0) == 0 is a starts-with test. The size check keeps substr from running past a
    // frame shorter than head plus the closing quote and brace.
    if (answer.rfind(head, 0) != 0 || answer.size() < head.size() + 2 ||
        answer.substr(answer.size() - 2) != "\"}")
        return "";
    // The returned identifier is still in its escaped JSON form.
    return answer.substr(head.size(), answer.size() - head.size() - 2);
}

// Each test runs on the library's built-in fake transport, with a success answer scripted for the
// GET of key K-1.
class ValidateOnFake : public ::testing::Test {
  protected:
    void SetUp() override {
        // A reset before each test clears earlier scripts, and also the call counts that
        // kdra_fake_calls reports.
        kdra().kdra_fake_reset();
        ASSERT_EQ(0, kdra().kdra_use_fake());
        ASSERT_EQ(0, kdra().kdra_fake_set("GET", url("K-1").c_str(), 200, kOk));
    }
    void TearDown() override {
        kdra().kdra_fake_reset();
        // Clearing the transport leaves no table from this suite registered for later tests.
        kdra().kdra_set_io(nullptr);
    }
    static std::string url(const std::string &key) { return base() + "account/info?apikey=" + key; }
    int validate(const std::string &settings) {
        // Emptying the buffer first means a call that writes nothing yields an empty string.
        out_[0] = '\0';
        return kdra().kdra_validate(settings.c_str(), out_, sizeof out_);
    }
    std::string out() const { return out_; }

    char out_[2048];
};

// Cases expect key and ID to be trimmed of surrounding whitespace, escapes inside ID to be written
// back escaped, a numeric ID to become the string "12", and ClientSecret to serve as the key when
// APIKey is absent.
TEST_F(ValidateOnFake, SettingsIdIsEchoed) {
    const struct {
        const char *settings;
        const char *answer;
    } cases[] = {
        {R"({"APIKey":"K-1","ID":"abc"})", R"({"RuntimeType":"Premiumize","ID":"abc"})"},
        {R"({"APIKey":" K-1 ","ID":"  abc\t"})", R"({"RuntimeType":"Premiumize","ID":"abc"})"},
        {R"({"APIKey":"K-1","ID":"a\"b\\c"})", R"({"RuntimeType":"Premiumize","ID":"a\"b\\c"})"},
        {R"({"APIKey":"K-1","ID":"x\u0001y"})", R"({"RuntimeType":"Premiumize","ID":"x\u0001y"})"},
        {R"({"APIKey":"K-1","ID":12})", R"({"RuntimeType":"Premiumize","ID":"12"})"},
        {R"({"ClientSecret":"K-1","ID":"é"})", R"({"RuntimeType":"Premiumize","ID":"é"})"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, validate(c.settings)) << c.settings << " " << kdra().kdra_last_error();
        EXPECT_EQ(c.answer, out()) << c.settings;
        EXPECT_EQ(c.answer, std::string(kdra().kdra_result_json()));
        EXPECT_STREQ("", kdra().kdra_last_error());
    }
    // " K-1 " after trimming, and the ClientSecret case, both reach the K-1 URL, so all six cases
    // count against it.
    EXPECT_EQ(static_cast<int>(std::size(cases)),
              kdra().kdra_fake_calls("GET", url("K-1").c_str()));
}

// An absent, empty, blank, null or array ID is replaced by a generated identifier. The numeric ID
// in the previous test was echoed instead.
TEST_F(ValidateOnFake, MissingIdIsGenerated) {
    const char *settings[] = {
        R"({"APIKey":"K-1"})",
        R"({"APIKey":"K-1","ID":""})",
        R"({"APIKey":"K-1","ID":" \t\r\n"})",
        R"({"APIKey":"K-1","ID":null})",
        R"({"APIKey":"K-1","ID":[1]})",
    };
    std::string previous;
    for (const char *s : settings) {
        ASSERT_EQ(0, validate(s)) << s;
        std::string id = id_of(out());
        EXPECT_TRUE(generated_shape(id)) << out();
        // Each generated identifier must differ from the one just before it.
        EXPECT_NE(previous, id);
        previous = id;
    }
}

// 50 validations must produce 50 distinct identifiers.
TEST_F(ValidateOnFake, IdentifiersDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0, validate(R"({"APIKey":"K-1"})"));
        seen.insert(id_of(out()));
    }
    EXPECT_EQ(50u, seen.size());
}

// Any members beyond "status", of any type, leave the answer unchanged.
TEST_F(ValidateOnFake, AnyFurtherContentIsIgnored) {
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url("K-1").c_str(), 200,
                                      R"({"status":"success","customer_id":1,"premium_until":0,)"
                                      R"("limit_used":0.5,"space_used":[1,{"a":null}]})"));
    ASSERT_EQ(0, validate(R"({"APIKey":"K-1","ID":"abc"})"));
    EXPECT_EQ(R"({"RuntimeType":"Premiumize","ID":"abc"})", out());

    // As the service answers: customer_id a string, premium_until null.
    ASSERT_EQ(
        0, kdra().kdra_fake_set("GET", url("K-1").c_str(), 200,
                                R"({"status":"success","customer_id":"1234567",)"
                                R"("premium_until":null,"limit_used":0.25,"booster_points":0})"));
    ASSERT_EQ(0, validate(R"({"APIKey":"K-1","ID":"abc"})"));
    EXPECT_EQ(R"({"RuntimeType":"Premiumize","ID":"abc"})", out());
}

// Expected mapping: 401 and 403 give -1, 500 gives -4, 429 gives -3 and 301 gives -5, whatever the
// body. At 200, an empty or non-object body gives -5. Service errors give -3 for the limit message
// and -1 for authentication_failed, with "(no message)" filled in. The result JSON stays empty,
// and the buffer holds the error object.
TEST_F(ValidateOnFake, ServiceRefusals) {
    const struct {
        int32_t status;
        const char *body;
        int rc;
        const char *error;
    } cases[] = {
        {401, kOk, -1, "account/info answered HTTP 401"},
        {403, "", -1, "account/info answered HTTP 403"},
        {500, kOk, -4, "account/info answered HTTP 500"},
        {429, kOk, -3, "account/info answered HTTP 429"},
        {301, kOk, -5, "account/info answered HTTP 301"},
        {200, "", -5, "account/info: the API returned no result"},
        {200, "[]", -5, "account/info: response is not a JSON object"},
        {200, R"({"status":"error","message":"You have reached your limit"})", -3,
         "account/info: Premiumize error: You have reached your limit"},
        {200, R"({"status":"error","code":"authentication_failed"})", -1,
         "account/info: Premiumize error authentication_failed: (no message)"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(0, kdra().kdra_fake_set("GET", url("K-1").c_str(), c.status, c.body));
        EXPECT_EQ(c.rc, validate(R"({"APIKey":"K-1","ID":"abc"})")) << c.status << c.body;
        EXPECT_EQ(c.error, std::string(kdra().kdra_last_error()));
        EXPECT_STREQ("", kdra().kdra_result_json());
        EXPECT_EQ("{\"error\":\"" + std::string(c.error) + "\"}", out());
    }
}

TEST_F(ValidateOnFake, BadKeyAndUnscriptedKey) {
    // The fake is expected to answer this key with an authentication failure carrying its own
    // message.
    EXPECT_EQ(-1, validate(R"({"APIKey":"QX-NIL-TOK"})"));
    EXPECT_STREQ("account/info: Premiumize error authentication_failed: Invalid api key",
                 kdra().kdra_last_error());
    // K-2 has no script, so the fake answers HTTP 404, which gives -2.
    EXPECT_EQ(-2, validate(R"({"APIKey":"K-2"})"));
    EXPECT_STREQ("account/info answered HTTP 404", kdra().kdra_last_error());
}

TEST_F(ValidateOnFake, TransportFailureShowsNoKey) {
    ASSERT_EQ(0, kdra().kdra_fake_fail("GET", url("K-1").c_str(),
                                       ("could not reach " + url("K-1")).c_str()));
    EXPECT_EQ(-4, validate(R"({"APIKey":"K-1"})"));
    // Both the request prefix and the URL echoed in the transport's text show the key as ***.
    std::string shown = base() + "account/info?apikey=***";
    std::string want = "GET " + shown + ": could not reach " + shown;
    EXPECT_EQ(want, std::string(kdra().kdra_last_error()));
    EXPECT_EQ("{\"error\":\"" + want + "\"}", out());
}

TEST_F(ValidateOnFake, FailuresBeforeTheRequest) {
    // A settings object without a key fails with -8 before any request is made.
    EXPECT_EQ(-8, validate(R"({"ID":"abc"})"));
    EXPECT_STREQ("APIKey is empty", kdra().kdra_last_error());
    kdra().kdra_set_io(nullptr);
    EXPECT_EQ(-4, validate(R"({"APIKey":"K-1"})"));
    EXPECT_STREQ("no transport", kdra().kdra_last_error());
    // Null method and URL query the total count, and neither failure sent anything.
    EXPECT_EQ(0, kdra().kdra_fake_calls(nullptr, nullptr));
}

// A host table that records the requests and counts its texts.
class ValidateOnHost : public ::testing::TestWithParam<bool> {
  protected:
    // The table is registered per test and cleared in TearDown, before the fixture's members are
    // destroyed.
    void SetUp() override { ASSERT_EQ(0, kdra().kdra_set_io(&table_)); }
    void TearDown() override {
        kdra().kdra_set_io(nullptr);
        // With the free callback in place, every text handed to the library must have been freed
        // by the end of the test.
        if (GetParam()) {
            EXPECT_EQ(io_.handed_out(), io_.freed());
        }
    }
    int validate(const std::string &settings) {
        out_[0] = '\0';
        return kdra().kdra_validate(settings.c_str(), out_, sizeof out_);
    }
    // Every request fails with this error text.
    void fail_with(const std::string &error) {
        scripted_answer a;
        // A negative rc with no answer and an error text simulates a transport failure.
        a.rc = -1;
        a.has_answer = false;
        a.has_error = true;
        a.error = error;
        io_.add(a);
    }
    std::string out() const { return out_; }
    std::string error() const { return kdra().kdra_last_error(); }

    recording_io io_{GetParam()};
    // table_ is declared after io_, so it is initialized from an io_ that is already constructed.
    kdra_io table_ = io_.table();
    char out_[2048];
};

// The parameter runs each test with and without a free callback, and names the instances "with"
// and "without".
INSTANTIATE_TEST_SUITE_P(FreeCallback, ValidateOnHost, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "with" : "without"; });

TEST_P(ValidateOnHost, OneGetWithTheEncodedKey) {
    // The key "a b+c/é" is encoded as %20, %2B, %2F and the UTF-8 bytes %C3%A9.
    const std::string url = base() + "account/info?apikey=a%20b%2Bc%2F%C3%A9";
    io_.on("GET", url, 200, kOk);
    ASSERT_EQ(0, validate(R"({"APIKey":"a b+c/é","ID":"acct-7"})")) << error();
    EXPECT_EQ(R"({"RuntimeType":"Premiumize","ID":"acct-7"})", out());
    auto reqs = io_.requests();
    ASSERT_EQ(1u, reqs.size());
    EXPECT_EQ("GET", reqs[0].method);
    EXPECT_EQ(url, reqs[0].url);
}

TEST_P(ValidateOnHost, AnswerWithNulIsCutThere) {
    // Everything after the NUL is ignored, so kOk parses as success. With no ID, an identifier is
    // generated.
    io_.on("GET", "", 200, std::string(kOk) + std::string(1, '\0') + "junk");
    ASSERT_EQ(0, validate(R"({"APIKey":"K-1"})")) << error();
    EXPECT_TRUE(generated_shape(id_of(out()))) << out();
}

TEST_P(ValidateOnHost, ServiceAnswersThroughTheSlot) {
    io_.on("GET", "", 401, kOk);
    char out[256];
    // The call goes through the handler slot table, with the transport table passed explicitly
    // rather than registered.
    EXPECT_EQ(-1, kdra().kdhnd_get()->validate(&table_, R"({"APIKey":"K-1"})", out, sizeof out));
    EXPECT_STREQ(R"({"error":"account/info answered HTTP 401"})", out);
    io_.on("GET", "", 200, kOk);
    EXPECT_EQ(
        0, kdra().kdhnd_get()->validate(&table_, R"({"APIKey":"K-1","ID":"z"})", out, sizeof out));
    EXPECT_STREQ(R"({"RuntimeType":"Premiumize","ID":"z"})", out);
}

TEST_P(ValidateOnHost, TransportFailureTexts) {
    const std::string shown = "GET " + base() + "account/info?apikey=***: ";
    // An empty error text leaves nothing after the masked prefix.
    fail_with("");
    EXPECT_EQ(-4, validate(R"({"APIKey":"K-1"})"));
    EXPECT_EQ(shown, error());
    scripted_answer silent;
    // A failure with neither an answer nor an error text is reported as "transport failure".
    silent.rc = 3;
    silent.has_answer = false;
    io_.add(silent);
    EXPECT_EQ(-4, validate(R"({"APIKey":"K-1"})"));
    EXPECT_EQ(shown + "transport failure", error());
    EXPECT_EQ("{\"error\":\"" + shown + "transport failure\"}", out());
}

// The key must not reach the caller through a transport's error text, in
// any form: raw (frame scrub), or inside an echoed URL, short or encoded.
TEST_P(ValidateOnHost, KeyIsScrubbedFromErrors) {
    const struct {
        const char *key;
        const char *settings;
        std::string error;    // what the transport says
        std::string absent;   // must not appear in the delivered message
        std::string expected; // the line after "GET <masked url>: "
    } cases[] = {
        {"SECRETKEY", R"({"APIKey":"SECRETKEY"})", "key SECRETKEY was refused", "SECRETKEY",
         "key ********* was refused"},
        {"k1", R"({"APIKey":"k1"})", "GET " + base() + "account/info?apikey=k1 failed", "apikey=k1",
         "GET " + base() + "account/info?apikey=*** failed"},
        {"a b/c", R"({"APIKey":"a b/c"})",
         "proxy refused " + base() + "account/info?apikey=a%20b%2Fc&x=1", "a%20b%2Fc",
         "proxy refused " + base() + "account/info?apikey=***&x=1"},
        // A URL inside a word, user information and a bare parameter.
        {"SECRETKEY", R"({"APIKey":"SECRETKEY"})",
         "fetch (https://user:pw@proxy/p?apikey=SECRETKEY) said apikey=SECRETKEY&z", "pw@",
         "fetch (https://proxy/p?apikey=*** said apikey=***&z"},
    };
    for (const auto &c : cases) {
        // A fresh recorder per case keeps the handed-out and freed counts separate for each case.
        recording_io io(GetParam());
        kdra_io t = io.table();
        ASSERT_EQ(0, kdra().kdra_set_io(&t));
        scripted_answer a;
        a.rc = -1;
        a.has_answer = false;
        a.has_error = true;
        a.error = c.error;
        io.add(a);
        EXPECT_EQ(-4, validate(c.settings)) << c.key;
        std::string err = error();
        EXPECT_EQ(std::string::npos, err.find(c.absent)) << err;
        EXPECT_EQ(std::string::npos, out().find(c.absent)) << out();
        EXPECT_EQ("GET " + base() + "account/info?apikey=***: " + c.expected, err);
        EXPECT_EQ("{\"error\":\"" + err + "\"}", out());
        // The fixture's table is restored before the local recorder and table go out of scope at
        // the end of the iteration.
        kdra().kdra_set_io(&table_);
        if (GetParam()) {
            EXPECT_EQ(io.handed_out(), io.freed());
        }
    }
}

TEST_P(ValidateOnHost, ShortKeysAreNotScrubbedByTheFrame) {
    // Keys of up to 3 characters are too short to mask in free text; only
    // the apikey parameter of an echoed URL is masked for them.
    fail_with("bad abc");
    EXPECT_EQ(-4, validate(R"({"APIKey":"abc"})"));
    EXPECT_EQ("GET " + base() + "account/info?apikey=***: bad abc", error());
}

} // namespace
