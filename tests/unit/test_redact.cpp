// Credentials are masked out of URLs before anyone sees them.
#include <gtest/gtest.h>

#include <string>

#include "base/redact.h"

namespace {

std::string redact(const char *url, size_t cap = 4096) {
    std::string out(cap, '#');
    kdra_redact_into(url, out.data(), cap);
    return std::string(out.c_str());
}

TEST(Redact, Table) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"https://user:pw@host/p?q=1", "https://host/p?q=1"},
        {"https://a@b:pw@host:8/p?x=a@b", "https://host:8/p?x=a@b"},
        {"https://host/p@x?y=@", "https://host/p@x?y=@"},
        {"https://h/api/x?x=1&ApiKey=SECRET#top", "https://h/api/x?x=1&apikey=***#top"},
        {"https://h/?apikey=SECRET&b=2", "https://h/?apikey=***&b=2"},
        {"https://h/?apikey=A&apikey=B", "https://h/?apikey=***&apikey=***"},
        {"https://h/?apikeys=1&myapikey=2&apikey", "https://h/?apikeys=1&myapikey=2&apikey"},
        {"x=1&apikey=K", "x=1&apikey=***"},
        {"apikey=K", "apikey=K"},
        {"/x://u:p@h?apikey=K", "/x://u:p@h?apikey=***"},
        {"1http://u@h/", "1http://u@h/"},
        {"file:///etc/passwd?apikey=K", "file:///etc/passwd?apikey=***"},
        {"https://h/p/?a=1?apikey=K", "https://h/p/?a=1?apikey=***"},
        {"https://u@h", "https://h"},
        {"", ""},
    };
    for (auto c : cases)
        EXPECT_EQ(c.out, redact(c.in)) << c.in;
}

TEST(Redact, NullCapacityAndCutting) {
    EXPECT_EQ("", redact(nullptr));
    char untouched[4] = "abc";
    kdra_redact_into("https://h/", untouched, 0);
    EXPECT_STREQ("abc", untouched);
    EXPECT_EQ("https://h/?api", redact("https://u:p@h/?apikey=SECRET", 15));
    std::string long_url = "https://h/?apikey=SECRET&pad=" + std::string(3000, 'p');
    std::string out = redact(long_url.c_str(), 2048);
    EXPECT_EQ(2047u, out.size());
    EXPECT_EQ(std::string::npos, out.find("SECRET"));
}

} // namespace

namespace {

std::string redact_text(const char *text, size_t cap = 4096) {
    std::string out(cap, '#');
    kdra_redact_text(text, out.data(), cap);
    return std::string(out.c_str());
}

// Free text such as a transport's error line: each word is masked on its own.
// A masked value runs to the next "&" or "#", so punctuation after it goes too.
TEST(RedactText, Table) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"timed out", "timed out"},
        {"GET https://h/x?apikey=K failed", "GET https://h/x?apikey=*** failed"},
        {"at <https://u:p@h/x?a=1&apikey=K>", "at <https://h/x?a=1&apikey=***"},
        {"ApiKey=K was refused", "apikey=*** was refused"},
        {"x=apikey=K", "x=apikey=K"},
        {"  two  blanks\tand tab ", "  two  blanks\tand tab "},
        {"://odd", "://odd"},
        {"", ""},
    };
    for (auto c : cases)
        EXPECT_EQ(c.out, redact_text(c.in)) << c.in;
    EXPECT_EQ("", redact_text(nullptr));
    EXPECT_EQ("GET https://h/x?ap", redact_text("GET https://h/x?apikey=K failed", 19));
}

} // namespace

// The key in a JSON string value, found sixty-four, thirty-two or sixteen
// places at a time or one by one at the end: every offset around the word
// edges, repeats without overlap, and a key that only nearly matches.
TEST(ScrubJson, PlainKeyAtEveryOffset) {
    const std::string key = "Kq7xP2mZ9r";
    for (size_t at = 1; at + key.size() <= 199; ++at) {
        std::string text = "\"" + std::string(198, '.') + "\"";
        text.replace(at, key.size(), key);
        std::string want = "\"" + std::string(198, '.') + "\"";
        want.replace(at, key.size(), std::string(key.size(), '*'));
        kdra_scrub_json(text.data(), text.size(), key.c_str());
        EXPECT_EQ(want, text) << at;
    }
    for (size_t pad : {40, 100}) {
        std::string runs =
            "[\"aaaaaaaaa" + std::string(pad, '-') + "Kq7xP2mZ9R Kq7xP2mZ9rKq7xP2mZ9r\"]";
        kdra_scrub_json(runs.data(), runs.size(), "aaaa");
        kdra_scrub_json(runs.data(), runs.size(), key.c_str());
        EXPECT_EQ("[\"********a" + std::string(pad, '-') + "Kq7xP2mZ9R " + std::string(20, '*') +
                      "\"]",
                  runs);
    }
}

// A key that equals a member name, a number or a literal of the output is
// masked only where the output carries it as a string value, so the output
// stays the same JSON.
TEST(ScrubJson, OnlyStringValuesAreMasked) {
    const std::string text =
        R"([{"name":"a name","path":"x/1000/true","folder":true,"size":1000,"id":"f\"name"}])";
    struct {
        const char *key;
        const char *want;
    } cases[] = {
        {"name",
         R"([{"name":"a ****","path":"x/1000/true","folder":true,"size":1000,"id":"f\"****"}])"},
        {"1000",
         R"([{"name":"a name","path":"x/****/true","folder":true,"size":1000,"id":"f\"name"}])"},
        {"true",
         R"([{"name":"a name","path":"x/1000/****","folder":true,"size":1000,"id":"f\"name"}])"},
        {"folder",
         R"([{"name":"a name","path":"x/1000/true","folder":true,"size":1000,"id":"f\"name"}])"},
        {"f\"name",
         R"([{"name":"a name","path":"x/1000/true","folder":true,"size":1000,"id":"*******"}])"},
    };
    for (const auto &c : cases) {
        std::string t = text;
        kdra_scrub_json(t.data(), t.size(), c.key);
        EXPECT_EQ(c.want, t) << c.key;
    }
}
