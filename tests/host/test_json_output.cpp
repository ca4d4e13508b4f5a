// Every JSON text the library writes is valid JSON, also when a folder
// argument, a transport's error line or a message cut at its limit holds
// bytes that are not UTF-8: each bad sequence becomes U+FFFD, and valid text
// comes out byte for byte.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <string>

#include "kdra_host.h"
#include "recording_io.h"

namespace {

const char *const settings = R"({"APIKey":"KEY-json-1"})";
const std::string fffd = "\xEF\xBF\xBD";

// The "error" member of a strictly valid error JSON; fails the test when the
// text is no valid JSON.
std::string error_of(const std::string &json) {
    yyjson_doc *doc = yyjson_read(json.data(), json.size(), 0);
    EXPECT_NE(nullptr, doc) << "not valid JSON: " << json;
    if (!doc)
        return "<invalid>";
    const char *e = yyjson_get_str(yyjson_obj_get(yyjson_doc_get_root(doc), "error"));
    std::string r = e ? e : "<none>";
    yyjson_doc_free(doc);
    return r;
}

struct JsonOutput : ::testing::Test {
    recording_io io;
    kdra_io table = io.table();
    char out[4096];

    void SetUp() override { ASSERT_EQ(0, kdra().kdra_set_io(&table)); }
    void TearDown() override { kdra().kdra_set_io(nullptr); }
};

TEST_F(JsonOutput, BadBytesBecomeReplacementCharacters) {
    EXPECT_EQ(-2, kdra().kdra_list(settings, "x\xff\xfe", out, sizeof out));
    EXPECT_EQ("no such folder: x" + fffd + fffd, error_of(out));

    // A lone continuation byte, a byte that never starts a sequence, an
    // over-long form and an encoded surrogate, each inside valid text.
    const struct {
        std::string folder;
        std::string shown;
    } cases[] = {
        {"a\x80z", "a" + fffd + "z"},
        {"\xc0\xaf", fffd + fffd},
        {"\xed\xa0\x80!", fffd + fffd + fffd + "!"},
        {"ok \xc3\xa9 \xf0\x9f\x8e\xac", "ok \xc3\xa9 \xf0\x9f\x8e\xac"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(-2, kdra().kdra_list(settings, c.folder.c_str(), out, sizeof out));
        EXPECT_EQ("no such folder: " + c.shown, error_of(out)) << c.folder;
    }

    // A transport's error line is raw bytes.
    scripted_answer a;
    a.rc = -1;
    a.has_answer = false;
    a.has_error = true;
    a.error = "refused \xff\xfe by peer";
    io.add(a);
    EXPECT_EQ(-4, kdra().kdra_validate(settings, out, sizeof out));
    std::string e = error_of(out);
    EXPECT_NE(std::string::npos, e.find("refused " + fffd + fffd + " by peer")) << e;
}

TEST_F(JsonOutput, MessageCutInsideACharacterStaysValid) {
    // The envelope's text is cut at 511 bytes: here inside the two bytes of
    // an "é", whatever part of it is kept.
    for (size_t pad = 488; pad < 496; ++pad) {
        std::string message = std::string(pad, 'a') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 end";
        io.on("", "", 200, "{\"status\":\"error\",\"message\":\"" + message + "\"}");
        EXPECT_EQ(-5, kdra().kdra_validate(settings, out, sizeof out));
        std::string e = error_of(out);
        EXPECT_EQ(0u, e.rfind("account/info: Premiumize error: aaaa", 0)) << e;
    }
}

TEST_F(JsonOutput, ValidTextIsWrittenAsItIs) {
    const std::string name = "Fil\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac " + fffd +
                             " \\\"q\\\" \\u0001\\u007f";
    io.on("GET", std::string(kdra().kdra_base_url()) + "item/listall?apikey=KEY-json-1", 200,
          "{\"status\":\"success\",\"files\":[{\"id\":\"Q1\",\"path\":\"" + name +
              "\",\"size\":1}]}");
    ASSERT_EQ(0, kdra().kdra_list(settings, "files", out, sizeof out)) << out;
    const std::string written = "Fil\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xac " + fffd +
                                " \\\"q\\\" \\u0001\\u007f";
    EXPECT_EQ("[{\"name\":\"" + written + "\",\"path\":\"" + written +
                  "\",\"folder\":false,\"size\":1,\"id\":\"fQ1\",\"locator\":\"fQ1\"}]",
              std::string(out));
}

} // namespace
