// The download request parser.
#include <gtest/gtest.h>

#include <string>

#include "ops/download_request.h"

namespace {

// Parses into a record that starts out dirty, so that clearing shows.
class Dlcfg : public ::testing::Test {
  protected:
    // Tests kdra_dlcfg_parse, which reads a JSON object into a kdra_dlcfg holding a copied Link
    // string, two flags and two 32-bit numbers, and kdra_dlcfg_free, which releases the link. Each
    // parse starts from a record with junk in every field and a message buffer holding "x". The
    // tests can therefore see which fields the parser clears or sets and what message it writes.
    // The fixture frees the record after each test, and loops free it between cases. A refusal
    // returns -8, leaves link null and writes the reason.
    void TearDown() override { kdra_dlcfg_free(&cfg_); }
    int parse(const char *json) {
        // Every number field starts at 7, so a 0 after parsing proves the parser cleared it.
        cfg_ = kdra_dlcfg{nullptr, 7, 7, 7, 7};
        msg_[0] = 'x';
        msg_[1] = '\0';
        return kdra_dlcfg_parse(json, &cfg_, msg_, sizeof msg_);
    }
    std::string msg() const { return msg_; }
    kdra_dlcfg cfg_{};
    char msg_[128];
};

TEST_F(Dlcfg, LinkOnly) {
    // Fields absent from the JSON come back as 0.
    ASSERT_EQ(parse(R"({"Link":"magnet:?xt=urn:btih:abc"})"), 0);
    EXPECT_STREQ(cfg_.link, "magnet:?xt=urn:btih:abc");
    EXPECT_EQ(cfg_.full_season, 0);
    EXPECT_EQ(cfg_.season, 0);
    EXPECT_EQ(cfg_.episode, 0);
    EXPECT_EQ(cfg_.keep_instant_only, 0);
}

TEST_F(Dlcfg, AllFields) {
    // The unknown key x is ignored, and a negative Episode is kept as given.
    ASSERT_EQ(parse(R"({"x":1,"Link":"L","FullSeason":true,"Season":3,"Episode":-4,)"
                    R"("KeepInstantOnly":true})"),
              0);
    EXPECT_STREQ(cfg_.link, "L");
    EXPECT_EQ(cfg_.full_season, 1);
    EXPECT_EQ(cfg_.season, 3);
    EXPECT_EQ(cfg_.episode, -4);
    EXPECT_EQ(cfg_.keep_instant_only, 1);
}

TEST_F(Dlcfg, Refusals) {
    struct {
        const char *json;
        const char *msg;
    } cases[] = {
        {R"({"Link":""})", "Link is empty"},
        {R"({"Link":5})", "Link is empty"},
        {R"({"Link":null})", "Link is empty"},
        {R"({})", "Link is empty"},
        {R"({"link":"x"})", "Link is empty"},
        // The first occurrence decides, even with the wrong type.
        {R"({"Link":5,"Link":"b"})", "Link is empty"},
        // An escaped NUL first: nothing before it.
        {R"({"Link":"\u0000abc"})", "Link is empty"},
        {"[]", "config is not a JSON object"},
        {R"("x")", "config is not a JSON object"},
        {R"({"Link":"a",})", "config is not a JSON object"},
        {R"({"Link":"a"} // c)", "config is not a JSON object"},
        {"", "config is not a JSON object"},
        {nullptr, "config is not a JSON object"},
    };
    // Key names are case-sensitive, so "link" is refused. A trailing comma or comment makes the
    // input not JSON, and every refusal leaves link null.
    for (const auto &c : cases) {
        EXPECT_EQ(parse(c.json), -8) << (c.json ? c.json : "NULL");
        EXPECT_EQ(msg(), c.msg) << (c.json ? c.json : "NULL");
        EXPECT_EQ(cfg_.link, nullptr);
    }
}

TEST_F(Dlcfg, FirstLinkCounts) {
    // With a duplicated key, the first occurrence is the one kept.
    ASSERT_EQ(parse(R"({"Link":"a","Link":"b"})"), 0);
    EXPECT_STREQ(cfg_.link, "a");
}

TEST_F(Dlcfg, FlagsNeedLiteralTrue) {
    const char *off[] = {"1", "\"true\"", "false", "null", "{}", "[true]"};
    // Only the literal true sets a flag; numbers, strings, null, objects and arrays all leave it
    // 0.
    for (const char *v : off) {
        std::string j =
            std::string(R"({"Link":"x","FullSeason":)") + v + R"(,"KeepInstantOnly":)" + v + "}";
        ASSERT_EQ(parse(j.c_str()), 0) << j;
        EXPECT_EQ(cfg_.full_season, 0) << j;
        EXPECT_EQ(cfg_.keep_instant_only, 0) << j;
        kdra_dlcfg_free(&cfg_);
    }
    // The first FullSeason (true) wins over the later false.
    ASSERT_EQ(parse(R"({"Link":"x","FullSeason":true,"FullSeason":false})"), 0);
    EXPECT_EQ(cfg_.full_season, 1);
}

TEST_F(Dlcfg, Numbers) {
    struct {
        const char *value;
        int32_t want;
    } cases[] = {
        {"2", 2},
        {"-1", -1},
        {"2.0", 0},
        {"1e1", 0},
        {"\"3\"", 0},
        {"true", 0},
        {"null", 0},
        // Low 32 bits of values outside the 32-bit range.
        {"4294967298", 2},
        {"2147483648", INT32_MIN},
        {"4294967295", -1},
        {"-4294967297", -1},
        {"-9223372036854775808", 0},
        {"9223372036854775807", -1},
        // Unsigned beyond the signed 64-bit range: still the low 32 bits.
        {"9223372036854775813", 5},
        {"18446744073709551615", -1},
        {"18446744073709551614", -2},
    };
    // Only integer JSON numbers are read, so non-integers and other types give 0. Wider integers
    // keep their low 32 bits as two's complement: 4294967298 is 2^32 + 2, giving 2. 2147483648 is
    // 2^31, giving INT32_MIN. -2^63 has all-zero low bits, giving 0.
    for (const auto &c : cases) {
        std::string j =
            std::string(R"({"Link":"x","Season":)") + c.value + R"(,"Episode":)" + c.value + "}";
        ASSERT_EQ(parse(j.c_str()), 0) << j;
        EXPECT_EQ(cfg_.season, c.want) << j;
        EXPECT_EQ(cfg_.episode, c.want) << j;
        kdra_dlcfg_free(&cfg_);
    }
}

TEST_F(Dlcfg, LinkLengthLimit) {
    // 3072 bytes is exactly 3 KiB and is accepted.
    std::string at_limit(3072, 'a');
    ASSERT_EQ(parse((R"({"Link":")" + at_limit + R"("})").c_str()), 0);
    EXPECT_EQ(std::string(cfg_.link), at_limit);
    kdra_dlcfg_free(&cfg_);

    std::string over(3073, 'a');
    // Unlike a missing Link, an overlong one leaves Season and FullSeason at 0 even though the
    // JSON sets them.
    EXPECT_EQ(parse((R"({"Link":")" + over + R"(","Season":4,"FullSeason":true})").c_str()), -8);
    EXPECT_EQ(msg(), "Link longer than 3 KiB");
    EXPECT_EQ(cfg_.link, nullptr);
    EXPECT_EQ(cfg_.season, 0);
    EXPECT_EQ(cfg_.full_season, 0);

    // Counted up to the first NUL of the decoded text.
    ASSERT_EQ(parse((R"({"Link":"ab\u0000)" + over + R"("})").c_str()), 0);
    EXPECT_STREQ(cfg_.link, "ab");
}

TEST_F(Dlcfg, MissingLinkKeepsOtherFields) {
    // A missing Link still fails with -8, but the fields parsed beside it stay set.
    EXPECT_EQ(parse(R"({"Season":4,"KeepInstantOnly":true})"), -8);
    EXPECT_EQ(cfg_.season, 4);
    EXPECT_EQ(cfg_.keep_instant_only, 1);
}

TEST_F(Dlcfg, FreeIsRepeatable) {
    ASSERT_EQ(parse(R"({"Link":"x"})"), 0);
    kdra_dlcfg_free(&cfg_);
    // Free nulls link, so a second free and a free of nullptr are accepted.
    kdra_dlcfg_free(&cfg_);
    EXPECT_EQ(cfg_.link, nullptr);
    kdra_dlcfg_free(nullptr);
}

} // namespace
