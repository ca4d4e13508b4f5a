// The host's settings JSON.
#include <gtest/gtest.h>

#include <string>

#include "boundary/settings.h"

namespace {

// The return code, message and the three strings kdra_cfg_parse left in the config, copied out so
// the config can be freed before any check runs.
struct Parsed {
    int rc;
    std::string msg;
    std::string key, name, id; // "<none>" when absent
};

// Starts from a zeroed config and a 768-byte message buffer. All strings are copied out before
// kdra_cfg_free runs. require_key defaults to 1, so a key is demanded unless a test passes 0.
Parsed parse(const char *json, int require_key = 1) {
    kdra_cfg cfg{};
    char msg[768] = {};
    Parsed p;
    p.rc = kdra_cfg_parse(json, require_key, &cfg, msg, sizeof msg);
    p.msg = msg;
    auto s = [](const char *v) { return v ? std::string(v) : std::string("<none>"); };
    p.key = s(cfg.api_key);
    p.name = s(cfg.custom_name);
    p.id = s(cfg.id);
    kdra_cfg_free(&cfg);
    // kdra_cfg_free runs a second time on the same config, so every case also frees an already
    // freed config.
    kdra_cfg_free(&cfg);
    return p;
}

TEST(Settings, Failures) {
    struct {
        const char *json;
        const char *msg;
    } cases[] = {
        {nullptr, "settings are NULL"},
        {"", "settings are not a JSON object"},
        {"[]", "settings are not a JSON object"},
        {"null", "settings are not a JSON object"},
        {"{\"APIKey\":\"k\",}", "settings are not a JSON object"},
        {"{\"APIKey\":\"k\"} // note", "settings are not a JSON object"},
        {"{}", "APIKey is empty"},
        {"{\"APIKey\":\"  \\t\\n\"}", "APIKey is empty"},
        {"{\"APIKey\":null,\"ClientSecret\":1.5}", "APIKey is empty"},
        {"{\"RuntimeType\":\"premiumize\",\"APIKey\":\"k\"}",
         "RuntimeType is \"premiumize\", this handler is \"Premiumize\""},
        {"{\"RuntimeType\":\" Premiumize\",\"APIKey\":\"k\"}",
         "RuntimeType is \" Premiumize\", this handler is \"Premiumize\""},
        {"{\"RuntimeType\":7,\"APIKey\":\"k\"}",
         "RuntimeType is \"7\", this handler is \"Premiumize\""},
    };
    // Every rejection returns -8 and sets the exact message, and api_key stays unset. The cases
    // cover NULL input, texts that are not a plain object (including trailing commas and
    // comments), keys that are blank after trimming, and a RuntimeType that differs from
    // "Premiumize" in case or spacing. A numeric RuntimeType is shown as its text.
    for (auto c : cases) {
        Parsed p = parse(c.json);
        EXPECT_EQ(-8, p.rc) << (c.json ? c.json : "NULL");
        EXPECT_EQ(c.msg, p.msg) << (c.json ? c.json : "NULL");
        EXPECT_EQ("<none>", p.key);
    }
}

TEST(Settings, SizeLimitCountsBytesUpToTheNul) {
    std::string head = "{\"APIKey\":\"k\",\"pad\":\"";
    std::string tail = "\"}";
    // The pad makes the whole text exactly 1048576 bytes, not counting its terminating NUL. One
    // more pad byte turns success into the size error.
    std::string exact = head + std::string(1048576 - head.size() - tail.size(), 'p') + tail;
    ASSERT_EQ(1048576u, exact.size());
    EXPECT_EQ(0, parse(exact.c_str()).rc);
    std::string over = head + std::string(1048577 - head.size() - tail.size(), 'p') + tail;
    Parsed p = parse(over.c_str());
    EXPECT_EQ(-8, p.rc);
    EXPECT_EQ("settings are larger than 1 MiB", p.msg);
}

TEST(Settings, ValuesAndFallbacks) {
    struct {
        const char *json;
        const char *key, *name, *id;
    } cases[] = {
        {"{\"APIKey\":\" k1 \"}", "k1", "<none>", "<none>"},
        {"{\"APIKey\":\"  \",\"ClientSecret\":\"\\tcs\\r\\n\"}", "cs", "<none>", "<none>"},
        {"{\"APIKey\":12345}", "12345", "<none>", "<none>"},
        {"{\"APIKey\":-7}", "-7", "<none>", "<none>"},
        {"{\"APIKey\":18446744073709551615}", "18446744073709551615", "<none>", "<none>"},
        {"{\"APIKey\":true,\"ID\":false}", "true", "<none>", "false"},
        {"{\"APIKey\":\"a\",\"APIKey\":\"b\"}", "a", "<none>", "<none>"},
        {"{\"APIKey\":\"\\u000bk\\f\"}", "\vk\f", "<none>", "<none>"},
        {"{\"APIKey\":\"k\",\"CustomName\":\" \",\"ClientId\":\"cid\",\"ID\":\" x \"}", "k", "cid",
         "x"},
        {"{\"APIKey\":\"k\",\"CustomName\":\"n\",\"ClientId\":\"cid\",\"ID\":\"\"}", "k", "n",
         "<none>"},
        {"{\"RuntimeType\":\"\",\"APIKey\":\"k\"}", "k", "<none>", "<none>"},
        {"{\"RuntimeType\":\"Premiumize\",\"APIKey\":\"k\",\"Other\":[1,{}]}", "k", "<none>",
         "<none>"},
    };
    // Every case must parse. APIKey is trimmed of spaces, tabs and line ends but not of \v or \f.
    // A blank APIKey falls back to ClientSecret. Numbers and booleans become their text, even
    // 2^64-1. The first of two duplicate keys wins. A blank CustomName falls back to ClientId, and
    // ID is trimmed. An empty ID counts as absent, an empty RuntimeType is accepted, and unknown
    // members are ignored.
    for (auto c : cases) {
        Parsed p = parse(c.json);
        ASSERT_EQ(0, p.rc) << c.json << " " << p.msg;
        EXPECT_EQ(c.key, p.key) << c.json;
        EXPECT_EQ(c.name, p.name) << c.json;
        EXPECT_EQ(c.id, p.id) << c.json;
    }
}

TEST(Settings, KeyMayBeOptional) {
    // With require_key 0, an object with no key at all still parses and api_key stays unset.
    Parsed p = parse("{}", 0);
    EXPECT_EQ(0, p.rc);
    EXPECT_EQ("<none>", p.key);
}

} // namespace
