// Request URLs, form bodies and the authenticated request routines.
#include <gtest/gtest.h>

#include <string>

#include "base/encode.h"
#include "recording_io.h"
#include "service/endpoints.h"
#include "service/session.h"

namespace {

// Tests the request layer on a session built from an API key and a scripted transport. url_start
// builds endpoint URLs with the key percent-encoded. pz_get and pz_post_form send through the
// session's io table, turn HTTP status and the service's JSON envelope into negative codes with a
// message, and hand over the parsed document only on success. The Dialect fixture opens a session
// over a recording_io; at teardown it closes the session and checks that every buffer the
// transport handed out was freed. Its get and post helpers keep the message and take the document,
// so successful tests free it with yyjson_doc_free.
std::string root() {
    return kdra_api_root;
}

class Dialect : public ::testing::Test {
  protected:
    // Each test starts with key K-1, and open can be called again to switch keys.
    void SetUp() override { open("K-1"); }
    void TearDown() override {
        kdra_sess_close(&sess_);
        EXPECT_EQ(io_.handed_out(), io_.freed());
    }
    void open(const char *key) {
        key_ = key ? key : "";
        // The session keeps the key pointer itself (SessionCloseForgetsBoth checks this), so key_
        // holds the text for as long as the session is used; a null key is passed on as null.
        kdra_sess_open(&sess_, &table_, key ? key_.data() : nullptr);
    }
    std::string url_for(const char *path) {
        kdra_buf_owner url;
        EXPECT_TRUE(url_start(&url, &sess_, path));
        return url.c_str();
    }

    struct answer {
        int rc;
        std::string msg;
        yyjson_doc *doc;
        yyjson_val *root;
        // The caller frees doc with yyjson_doc_free.
        void take(kdra_doc_owner &owner) {
            // release takes the document from the owner so it outlives the helper's local owner;
            // root stays null when no document came back.
            doc = owner.release();
            root = doc ? yyjson_doc_get_root(doc) : nullptr;
        }
    };
    answer get(const std::string &url, const char *label = "account/info") {
        answer a{0, "", nullptr, nullptr};
        char msg[768] = "";
        kdra_doc_owner doc;
        a.rc = pz_get(&sess_, url.c_str(), &doc, label, msg, sizeof msg);
        a.msg = msg;
        a.take(doc);
        return a;
    }
    answer post(const std::string &url, const char *name, const char *value,
                const char *label = "transfer/create") {
        answer a{0, "", nullptr, nullptr};
        char msg[768] = "";
        kdra_doc_owner doc;
        a.rc = pz_post_form(&sess_, url.c_str(), name, value, &doc, label, msg, sizeof msg);
        a.msg = msg;
        a.take(doc);
        return a;
    }

    recording_io io_;
    kdra_io table_ = io_.table();
    std::string key_;
    kdra_sess sess_{};
};

TEST_F(Dialect, UrlCarriesTheEncodedKey) {
    // Only letters, digits and -._~ pass; every other character, including each byte of the UTF-8
    // é, is percent-encoded in upper-case hex.
    open("a b+c/d-._~Z9&=?%\xc3\xa9");
    EXPECT_EQ(root() + "item/details?apikey=a%20b%2Bc%2Fd-._~Z9%26%3D%3F%25%C3%A9",
              url_for("item/details"));
    // A null key still produces the parameter, with an empty value.
    open(nullptr);
    EXPECT_EQ(root() + "account/info?apikey=", url_for("account/info"));

    kdra_buf_owner url;
    ASSERT_TRUE(url_start(&url, &sess_, "item/details"));
    // A query added after url_start joins with '&', because the URL already carries apikey.
    ASSERT_TRUE(kdra_buf_query(&url, "id", "x y"));
    EXPECT_EQ(root() + "item/details?apikey=&id=x%20y", url.c_str());
}

TEST_F(Dialect, RootIsHttpsApi) {
    std::string r = root();
    EXPECT_EQ(0u, r.rfind("https://", 0));
    EXPECT_EQ("/api/", r.substr(r.size() - 5));
}

TEST_F(Dialect, SessionCloseForgetsBoth) {
    kdra_sess s{};
    char key[] = "K-2";
    kdra_sess_open(&s, &table_, key);
    EXPECT_EQ(&table_, s.io);
    EXPECT_EQ(key, s.api_key);
    // Close clears both the io table and key pointers, and a second close on the cleared session
    // is accepted.
    kdra_sess_close(&s);
    EXPECT_EQ(nullptr, s.io);
    EXPECT_EQ(nullptr, s.api_key);
    kdra_sess_close(&s);
}

TEST_F(Dialect, GetSuccessHandsOverTheDocument) {
    std::string url = url_for("account/info");
    io_.on("GET", url, 200, R"({"status":"success","customer_id":7})");
    answer a = get(url);
    ASSERT_EQ(0, a.rc);
    EXPECT_EQ("", a.msg);
    ASSERT_NE(nullptr, a.doc);
    EXPECT_EQ(7, kdra_json_int(a.root, "customer_id", -1));
    yyjson_doc_free(a.doc);
}

TEST_F(Dialect, GetFailures) {
    const struct {
        int32_t status;
        const char *body;
        int rc;
        const char *msg;
    } cases[] = {
        {401, R"({"status":"success"})", -1, "account/info answered HTTP 401"},
        {403, "", -1, "account/info answered HTTP 403"},
        {404, R"({"status":"error","message":"Invalid api key"})", -2,
         "account/info answered HTTP 404"},
        {429, "slow down", -3, "account/info answered HTTP 429"},
        {500, "", -4, "account/info answered HTTP 500"},
        {302, "", -5, "account/info answered HTTP 302"},
        {200, "", -5, "account/info: the API returned no result"},
        {200, "<html>", -5, "account/info: response is not a JSON object"},
        {201, R"({"status":"error","message":"Folder not found"})", -2,
         "account/info: Premiumize error: Folder not found"},
    };
    // HTTP status is judged before the body. 401 and 403 give -1, 404 gives -2, 429 gives -3, 500
    // gives -4 and 302 gives -5, even when the body claims success. On 200 or 201, an empty or
    // non-object body gives -5, and a status of error gives -2 with the service's message. No
    // failure leaves a document behind.
    std::string url = url_for("account/info");
    for (const auto &c : cases) {
        io_.on("GET", url, c.status, c.body);
        answer a = get(url);
        EXPECT_EQ(c.rc, a.rc) << c.status << " " << c.body;
        EXPECT_EQ(c.msg, a.msg) << c.status << " " << c.body;
        EXPECT_EQ(nullptr, a.doc);
        EXPECT_EQ(nullptr, a.root);
    }
}

TEST_F(Dialect, TransportFailuresAreFour) {
    std::string url = url_for("account/info");
    scripted_answer fail;
    fail.rc = -1;
    fail.has_answer = false;
    // A call with no HTTP answer at all, only a transport error, is reported as -4.
    fail.has_error = true;
    fail.error = "connection refused";
    io_.add(fail);
    answer a = get(url);
    EXPECT_EQ(-4, a.rc);
    // The message repeats the method and URL with the key masked as ***.
    EXPECT_EQ("GET " + root() + "account/info?apikey=***: connection refused", a.msg);

    answer p = post(url, "id", "1");
    EXPECT_EQ(-4, p.rc);
    EXPECT_EQ("POST " + root() + "account/info?apikey=***: connection refused", p.msg);

    // 8192 extra bytes push the URL past 8 KiB. Both calls fail with -4, and the POST message
    // names the limit.
    std::string long_url = url + "&q=" + std::string(8192, 'q');
    EXPECT_EQ(-4, get(long_url).rc);
    answer lp = post(long_url, "id", "1");
    EXPECT_EQ(-4, lp.rc);
    EXPECT_EQ("request URL longer than 8 KiB", lp.msg);

    // A zeroed session has no io table, so both calls fail with -4 before sending.
    kdra_sess none{};
    kdra_doc_owner doc;
    char msg[64];
    EXPECT_EQ(-4, pz_get(&none, url.c_str(), &doc, "account/info", msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
    EXPECT_EQ(-4, pz_post_form(&none, url.c_str(), "id", "1", &doc, "x", msg, sizeof msg));
    EXPECT_STREQ("no transport", msg);
}

TEST_F(Dialect, FormBodies) {
    std::string url = url_for("transfer/create");
    io_.on("POST", url, 200, R"({"status":"success","id":"T1"})");
    const struct {
        const char *name;
        const char *value;
        const char *body;
    } cases[] = {
        {"src", "magnet:?xt=urn:btih:ABC&dn=a b",
         "src=magnet%3A%3Fxt%3Durn%3Abtih%3AABC%26dn%3Da%20b"},
        {"id", nullptr, "id="},
        {"id", "", "id="},
        {"a b", "~._-", "a b=~._-"},
    };
    // Only the value is percent-encoded; the name goes out as given, so "a b" keeps its space, and
    // a null value is sent as empty.
    for (const auto &c : cases) {
        answer a = post(url, c.name, c.value);
        ASSERT_EQ(0, a.rc) << a.msg;
        EXPECT_STREQ("T1", kdra_json_str(a.root, "id"));
        yyjson_doc_free(a.doc);
    }
    // The transport records requests in order, so request i matches case i.
    auto reqs = io_.requests();
    ASSERT_EQ(4u, reqs.size());
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ("POST", reqs[i].method);
        EXPECT_EQ(url, reqs[i].url);
        EXPECT_EQ(cases[i].body, reqs[i].body);
        EXPECT_EQ("application/x-www-form-urlencoded", reqs[i].content_type);
    }
}

TEST_F(Dialect, PostFormChecksStatusAndEnvelope) {
    std::string url = url_for("transfer/delete");
    // On this POST, 404 gives -2 although the body says success. On 200, an error envelope with a
    // code and no message gives -3, with "(no message)" in the text.
    io_.on("POST", url, 404, R"({"status":"success"})");
    answer a = post(url, "id", "9", "transfer/delete");
    EXPECT_EQ(-2, a.rc);
    EXPECT_EQ("transfer/delete answered HTTP 404", a.msg);
    io_.on("POST", url, 200, R"({"status":"error","code":"limit_exceeded"})");
    answer b = post(url, "id", "9", "transfer/delete");
    EXPECT_EQ(-3, b.rc);
    EXPECT_EQ("transfer/delete: Premiumize error limit_exceeded: (no message)", b.msg);
    EXPECT_EQ(nullptr, b.doc);
}

} // namespace
