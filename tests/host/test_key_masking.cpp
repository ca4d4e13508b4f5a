// The account's key never reaches the host: not whole, not percent-encoded,
// not cut in half at a message limit, and no "apikey=" value or bearer token
// out of a transport's error line. Checked on fixed cases and on random keys
// placed anywhere in transport errors, service messages and answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kdra_host.h"
#include "recording_io.h"
#include "text_forms.h"

namespace {

std::string base() {
    return kdra().kdra_base_url();
}

std::string settings_for(const std::string &key) {
    return "{\"APIKey\":" + json_quoted(key) + "}";
}

struct delivered {
    int32_t rc;
    std::string out;
    std::string error;
    std::string result;
};

// The texts a validate call hands back, on a host table that fails or
// answers as scripted.
class KeyMasking : public ::testing::Test {
  protected:
    recording_io io;
    kdra_io table = io.table();

    void SetUp() override { ASSERT_EQ(0, kdra().kdra_set_io(&table)); }
    void TearDown() override {
        kdra().kdra_set_io(nullptr);
        kdra().kdra_fake_reset();
        EXPECT_EQ(io.handed_out(), io.freed());
    }

    static void transport_fails_with(recording_io &on, const std::string &error) {
        scripted_answer a;
        a.rc = -1;
        a.has_answer = false;
        a.has_error = true;
        a.error = error;
        on.add(a);
    }
    static void service_says(recording_io &on, const std::string &message) {
        on.on("", "", 200, "{\"status\":\"error\",\"message\":" + json_quoted(message) + "}");
    }
    static delivered validate(const std::string &key) {
        char out[4096];
        delivered d{};
        d.rc = kdra().kdra_validate(settings_for(key).c_str(), out, sizeof out);
        d.out = out;
        d.error = kdra().kdra_last_error();
        d.result = kdra().kdra_result_json();
        return d;
    }
};

const std::string key18 = "Zk8Q3vR7+mN2pL5xW9";
const std::string shown_url = "GET https://www.premiumize.me/api/account/info?apikey=***: ";
const std::string envelope = "account/info: Premiumize error: ";

TEST_F(KeyMasking, CutAndEncodedKeysAreMasked) {
    const std::string a190(190, 'a');
    const std::string a480(480, 'a');
    const struct {
        const char *what;
        bool transport; // else the service's envelope message
        std::string key;
        std::string said;
        std::string shown; // the whole delivered message
    } cases[] = {
        // The transport's line is cut at 199 characters, inside the key.
        {"transport line cut", true, key18, a190 + " " + key18,
         shown_url + a190 + " " + std::string(8, '*')},
        // The envelope's text is cut at 511 characters, inside the key.
        {"service message cut", false, key18, a480 + " " + key18,
         envelope + a480 + " " + std::string(12, '*')},
        {"service message quoting the request URL", false, key18,
         "bad request /api/account/info?apikey=Zk8Q3vR7%2BmN2pL5xW9 here",
         envelope + "bad request /api/account/info?apikey=" + std::string(20, '*') + " here"},
        {"lower-case hex", false, key18, "key Zk8Q3vR7%2bmN2pL5xW9 refused",
         envelope + "key " + std::string(20, '*') + " refused"},
        {"encoded key in a transport line", true, "a b/c", "token a%20b%2Fc refused",
         shown_url + "token ********* refused"},
        {"whole key", true, key18, "key " + key18 + " refused",
         shown_url + "key " + std::string(18, '*') + " refused"},
        // Too short to tell from ordinary text, cut or whole.
        {"short key", true, "abc", a190 + " abc", shown_url + a190 + " abc"},
        {"short key at a cut", false, "Zk8", a480 + " Zk8Q", envelope + a480 + " Zk8Q"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        recording_io one;
        if (c.transport)
            transport_fails_with(one, c.said);
        else
            service_says(one, c.said);
        kdra_io t = one.table();
        ASSERT_EQ(0, kdra().kdra_set_io(&t));
        delivered d = validate(c.key);
        ASSERT_EQ(0, kdra().kdra_set_io(&table));
        EXPECT_EQ(c.transport ? -4 : -5, d.rc);
        EXPECT_EQ(c.shown, d.error);
        EXPECT_EQ("{\"error\":\"" + c.shown + "\"}", d.out);
        EXPECT_EQ("", d.result);
        EXPECT_EQ(one.handed_out(), one.freed());
    }
}

// In an answer the key is masked as it is written there, escaped for JSON
// too; a leading part inside the text is no cut and stays.
TEST_F(KeyMasking, KeyInAnswersIsMasked) {
    const std::string key = "Kq\"uo\\te/+9";
    const std::string part = "Kq\"uo";
    io.on("", "", 200,
          "{\"status\":\"success\",\"files\":[{\"id\":\"Q1\",\"path\":" +
              json_quoted("x " + key + " y " + percent_encoded(key, true) + " " + part) +
              ",\"size\":1}]}");
    char out[1024];
    ASSERT_EQ(0, kdra().kdra_list(settings_for(key).c_str(), "files", out, sizeof out)) << out;
    const std::string masked = "\"x " + std::string(json_quoted(key).size() - 2, '*') + " y " +
                               std::string(percent_encoded(key).size(), '*') + " " +
                               json_quoted(part).substr(1);
    EXPECT_EQ("[{\"name\":" + masked + ",\"path\":" + masked +
                  ",\"folder\":false,\"size\":1,\"id\":\"fQ1\",\"locator\":\"fQ1\"}]",
              std::string(out));
    EXPECT_EQ(std::string(out), kdra().kdra_result_json());
}

// A key that equals a member name, a literal or a number of an answer leaves
// the answer's JSON as it is: only string values carry secrets.
TEST_F(KeyMasking, KeyEqualToTheAnswersOwnWordsKeepsItsShape) {
    io.on("", "", 200,
          "{\"status\":\"success\",\"files\":[{\"id\":\"Q1\",\"path\":\"a/b\",\"size\":1000}]}");
    const std::string files =
        "[{\"name\":\"a/b\",\"path\":\"a/b\",\"folder\":false,\"size\":1000,\"id\":\"fQ1\","
        "\"locator\":\"fQ1\"}]";
    const std::string root = "[{\"name\":\"transfers\",\"path\":\"transfers\",\"folder\":true,"
                             "\"size\":-1},{\"name\":\"files\",\"path\":\"files\",\"folder\":true,"
                             "\"size\":-1}]";
    for (const char *key : {"name", "path", "true", "false", "size", "1000", "locator"}) {
        SCOPED_TRACE(key);
        char out[1024];
        ASSERT_EQ(0, kdra().kdra_list(settings_for(key).c_str(), "", out, sizeof out)) << out;
        EXPECT_EQ(root, out);
        ASSERT_EQ(0, kdra().kdra_list(settings_for(key).c_str(), "files", out, sizeof out)) << out;
        EXPECT_EQ(files, out);
    }
}

// Parameters and tokens in a transport's error line are masked wherever they
// stand, whatever surrounds them; the fake passes its failure text through
// as a host transport would.
TEST_F(KeyMasking, SecretsInTransportLines) {
    const std::string url = base() + "account/info?apikey=KEY-line-1";
    const struct {
        std::string said;
        std::string shown;
    } cases[] = {
        {"proxy refused /api/account/info?apikey=LEAKED123&next=http://t/a (code 7)",
         "proxy refused /api/account/info?apikey=***&next=http://t/a (code 7)"},
        {"Authorization: Bearer abc.DEF-123_x= rejected", "Authorization: Bearer *** rejected"},
        {"header authorization: bearer tok3n", "header authorization: bearer ***"},
        {"x=1&apikey=LEAK2 and y?ApiKey=LEAK3#frag", "x=1&apikey=*** and y?apikey=***#frag"},
        {"(see http://u:p@h/p?a=1&apikey=LEAK4#f)", "(see http://h/p?a=1&apikey=***#f)"},
        {"at start ?apikey=LEAK5", "at start ?apikey=***"},
        {"word?apikey=LEAK6&other=http://x/?apikey=LEAK7",
         "word?apikey=***&other=http://x/?apikey=***"},
        // Not a parameter, not a token: left alone.
        {"myapikey=1 apikeys=2 Bearer", "myapikey=1 apikeys=2 Bearer"},
    };
    kdra().kdra_fake_reset();
    ASSERT_EQ(0, kdra().kdra_use_fake());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.said);
        ASSERT_EQ(0, kdra().kdra_fake_fail("GET", url.c_str(), c.said.c_str()));
        delivered d = validate("KEY-line-1");
        EXPECT_EQ(-4, d.rc);
        EXPECT_EQ(shown_url + c.shown, d.error);
        for (const char *secret : {"LEAK", "abc.DEF", "tok3n", "u:p@"})
            EXPECT_EQ(std::string::npos, d.error.find(secret)) << d.error;
    }
    // The URL rules of kdra_redact stay as they are.
    EXPECT_STREQ("proxy refused /a?apikey=***&next=http://t/a",
                 kdra().kdra_redact("proxy refused /a?apikey=L&next=http://t/a"));
    EXPECT_STREQ("Bearer abc", kdra().kdra_redact("Bearer abc"));
}

// ---------------------------------------------------------------------------
// Property: random keys in random places, through every operation.

// A transport whose every answer comes from one function.
struct scripted_io {
    using answer_fn = std::function<int(const std::string &method, const std::string &url,
                                        std::string *answer, int32_t *status, std::string *error)>;
    answer_fn fn;

    static char *copy(const std::string &s) {
        char *p = static_cast<char *>(std::malloc(s.size() + 1));
        std::memcpy(p, s.c_str(), s.size() + 1);
        return p;
    }
    static int serve(void *ctx, const char *method, const char *url, char **answer, int32_t *status,
                     char **error) {
        std::string a, e;
        bool has_answer = true;
        int rc = static_cast<scripted_io *>(ctx)->fn(method, url, &a, status, &e);
        if (rc != 0)
            has_answer = false;
        if (has_answer)
            *answer = copy(a);
        if (!e.empty())
            *error = copy(e);
        return rc;
    }
    static int get(void *ctx, const char *url, char **answer, int32_t *status, char **error) {
        return serve(ctx, "GET", url, answer, status, error);
    }
    static int post(void *ctx, const char *url, const char *, const char *, char **answer,
                    int32_t *status, char **error) {
        return serve(ctx, "POST", url, answer, status, error);
    }
    kdra_io table() { return kdra_io{this, get, post, nullptr}; }
};

// Characters a key may hold, many of which need percent-encoding. Keys
// start with 'K', which no surrounding text holds, so that any leading part
// of a key found in an output came from the key.
const std::string key_chars = "ABCDEFGHIJLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                              "-._~ +/%&=?#@:;,!$'()";
const std::string filler_chars = "abcdefghijklmnopqrstuvwxyz  ./:?&=-";

struct placement {
    const char *what;
    // Which operation runs, and what its first request gets back, given the
    // text that carries the key.
    std::function<int32_t(const std::string &settings, char *out, int32_t cap)> call;
    enum { transport_error, service_message, answer } kind;
    std::function<std::string(const std::string &carrier)> answer_text;
};

// s as it stands inside a JSON string.
std::string json_text(const std::string &s) {
    std::string q = json_quoted(s);
    return q.substr(1, q.size() - 2);
}

const std::string magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

std::vector<placement> placements() {
    auto validate = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_validate(s.c_str(), o, c);
    };
    auto transfers = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_list(s.c_str(), "transfers", o, c);
    };
    auto files = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_list(s.c_str(), "files", o, c);
    };
    auto folder = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_list(s.c_str(), "fAb3", o, c);
    };
    auto stream = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_stream_url(s.c_str(), "{\"locator\":\"fQ7\"}", o, c);
    };
    auto add_magnet = [](const std::string &s, char *o, int32_t c) {
        std::string req = "{\"Link\":\"" + magnet +
                          "\",\"FullSeason\":true,\"Season\":1,"
                          "\"Episode\":2}";
        return kdra().kdra_download(s.c_str(), req.c_str(), o, c);
    };
    auto add_link = [](const std::string &s, char *o, int32_t c) {
        return kdra().kdra_download(s.c_str(), "{\"Link\":\"http://links.test/x\"}", o, c);
    };
    using p = placement;
    auto none = [](const std::string &) { return std::string(); };
    auto j = [](const std::string &t) { return json_text(t); };
    return {
        {"validate: transport", validate, p::transport_error, none},
        {"validate: message", validate, p::service_message, none},
        {"transfers: transport", transfers, p::transport_error, none},
        {"transfers: message", transfers, p::service_message, none},
        {"transfers: name", transfers, p::answer,
         [j](const std::string &t) {
             return "{\"status\":\"success\",\"transfers\":[{\"folder_id\":\"A1\",\"name\":\"" +
                    j(t) + "\"}]}";
         }},
        {"files: message", files, p::service_message, none},
        {"files: path", files, p::answer,
         [j](const std::string &t) {
             return "{\"status\":\"success\",\"files\":[{\"id\":\"Q1\",\"path\":\"" + j(t) +
                    "\",\"size\":1}]}";
         }},
        {"folder: transport", folder, p::transport_error, none},
        {"folder: name and link", folder, p::answer,
         [j](const std::string &t) {
             return "{\"status\":\"success\",\"content\":[{\"id\":\"F1\",\"name\":\"" + j(t) +
                    "\",\"link\":\"https://c.test/" + j(t) + "\"}]}";
         }},
        {"stream: message", stream, p::service_message, none},
        {"stream: link", stream, p::answer,
         [j](const std::string &t) {
             return "{\"status\":\"success\",\"link\":\"https://c.test/?k=" + j(t) +
                    "\",\"name\":\"" + j(t) + "\"}";
         }},
        {"download: transport", add_magnet, p::transport_error, none},
        {"download: message", add_magnet, p::service_message, none},
        {"download: created name", add_magnet, p::answer,
         [j](const std::string &t) {
             return "{\"status\":\"success\",\"id\":\"T1\",\"name\":\"" + j(t) +
                    "\",\"type\":\"torrent\"}";
         }},
        {"download: link fetch", add_link, p::transport_error, none},
    };
}

// Every output text of one call, and where the key must not be.
void expect_no_key(const std::string &key, const delivered &d, const std::string &context) {
    std::vector<std::string> forms = {key, percent_encoded(key, false), percent_encoded(key, true),
                                      json_text(key)};
    for (size_t n = 4; n < key.size(); ++n)
        forms.push_back(key.substr(0, n)); // a leading part left by a cut
    for (const std::string *text : {&d.out, &d.error, &d.result}) {
        for (const std::string &form : forms) {
            size_t at = text->find(form);
            ASSERT_EQ(std::string::npos, at)
                << context << "\nkey: " << key << "\nform: " << form << "\nfound in: ..."
                << text->substr(at < 40 ? 0 : at - 40, form.size() + 80);
        }
    }
}

TEST(KeyProperty, RandomKeysNeverReachTheHost) {
    const unsigned seed = 20261213;
    std::mt19937 rng(seed);
    auto pick = [&](const std::string &chars, size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += chars[std::uniform_int_distribution<size_t>(0, chars.size() - 1)(rng)];
        return s;
    };
    auto len = [&](size_t lo, size_t hi) {
        return std::uniform_int_distribution<size_t>(lo, hi)(rng);
    };

    scripted_io io;
    kdra_io table = io.table();
    ASSERT_EQ(0, kdra().kdra_set_io(&table));
    kdra().kdra_allow_writes(1);
    const std::vector<placement> all = placements();
    long checked = 0;
    for (int round = 0; round < 150; ++round) {
        // Trimmed by the settings reader, so no blank at either end.
        std::string key = "K" + pick(key_chars, len(5, 40));
        while (key.back() == ' ')
            key.back() = 'x';
        const std::string settings = settings_for(key);
        for (const placement &p : all) {
            // The key as it may come back: plain or encoded, somewhere in a
            // text long enough that limits cut it anywhere.
            std::string form = len(0, 2) == 0 ? percent_encoded(key, len(0, 1) == 1) : key;
            std::string carrier =
                pick(filler_chars, len(0, 520)) + form + pick(filler_chars, len(0, 40));
            bool first = true;
            io.fn = [&](const std::string &method, const std::string &url, std::string *answer,
                        int32_t *status, std::string *error) {
                *status = 200;
                bool mine = first;
                first = false;
                if (url.find("links.test") != std::string::npos || mine) {
                    if (p.kind == placement::transport_error) {
                        *error = carrier;
                        return 7;
                    }
                    if (p.kind == placement::service_message) {
                        *answer =
                            "{\"status\":\"error\",\"message\":\"" + json_text(carrier) + "\"}";
                        return 0;
                    }
                    *answer = p.answer_text(carrier);
                    return 0;
                }
                (void)method;
                if (url.find("transfer/directdl") != std::string::npos) {
                    *answer = "{\"status\":\"success\",\"content\":[{\"path\":\"S/" +
                              json_text(carrier) + ".S01E02.mkv\",\"link\":\"https://c.test/" +
                              json_text(carrier) + "\",\"size\":5}]}";
                    return 0;
                }
                *answer = "{\"status\":\"success\",\"id\":\"T1\",\"name\":\"n\"}";
                return 0;
            };
            for (bool with_buffer : {true, false}) {
                first = true;
                char out[8192];
                delivered d{};
                d.rc = p.call(settings, with_buffer ? out : nullptr, with_buffer ? sizeof out : 0);
                d.out = with_buffer ? out : "";
                d.error = kdra().kdra_last_error();
                d.result = kdra().kdra_result_json();
                expect_no_key(key, d,
                              std::string(p.what) + " (seed " + std::to_string(seed) + ", round " +
                                  std::to_string(round) + ")");
                ++checked;
                if (::testing::Test::HasFatalFailure())
                    return; // one case is enough to read
            }
        }
    }
    kdra().kdra_allow_writes(0);
    kdra().kdra_set_io(nullptr);
    std::printf("[ key property ] %ld calls checked for the key\n", checked);
}

} // namespace
