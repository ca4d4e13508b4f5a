// The text buffer and its encoders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/buf.h"
#include "base/encode.h"
#include "base/text.h"

namespace {

// Exercises kdra_buf, a growable byte buffer kept NUL-terminated, through its appenders: raw
// bytes, C strings, printf-style text, 64-bit integers, escaped JSON strings and query parameters.
// The same file covers the copy, overlap and bounded-message helpers that sit beside it. The Buf
// fixture holds one zeroed buffer, frees it after each test, and reads the content back by length,
// so embedded NULs show and an unallocated buffer reads as empty text. Many cases free and refill
// the same buffer, which relies on free returning it to the all-zero state.
struct Buf : ::testing::Test {
    kdra_buf b{};
    void TearDown() override { kdra_buf_free(&b); }
    std::string text() const { return b.str ? std::string(b.str, b.len) : std::string(); }
};

TEST_F(Buf, EmptyAppendAllocatesFirstBlock) {
    // Even an empty append allocates; the first block is 256 bytes and already holds the
    // terminating NUL.
    ASSERT_TRUE(kdra_buf_add(&b, nullptr, 0));
    ASSERT_NE(nullptr, b.str);
    EXPECT_STREQ("", b.str);
    EXPECT_EQ(0u, b.len);
    EXPECT_EQ(256u, b.cap);
}

TEST_F(Buf, GrowthDoublesAndKeepsInvariant) {
    // Capacity must exceed len to leave room for the NUL: 255 bytes fit in 256, but 256 bytes need
    // 257 and go to 512. For 5000 bytes, 256 doubles through 512, 1024, 2048 and 4096 to 8192.
    struct {
        size_t bytes;
        size_t cap;
    } cases[] = {{255, 256}, {256, 512}, {511, 512}, {512, 1024}, {5000, 8192}};
    for (auto c : cases) {
        kdra_buf_free(&b);
        std::string s(c.bytes, 'x');
        ASSERT_TRUE(kdra_buf_add(&b, s.data(), s.size()));
        EXPECT_EQ(c.cap, b.cap) << c.bytes;
        EXPECT_EQ(c.bytes, b.len);
        // Every size must leave the NUL right after the content.
        EXPECT_EQ('\0', b.str[b.len]);
    }
}

TEST_F(Buf, GrowthInSmallStepsKeepsContent) {
    std::string expect;
    for (int i = 0; i < 1000; ++i) {
        // A thousand small appends cross several growth steps, and the expected text is built
        // alongside them, so any byte lost or duplicated when the buffer moves shows up.
        ASSERT_TRUE(kdra_buf_addf(&b, "%d,", i));
        expect += std::to_string(i) + ",";
    }
    EXPECT_EQ(expect, text());
    EXPECT_LT(b.len, b.cap);
}

TEST_F(Buf, OversizedAppendFailsAndChangesNothing) {
    ASSERT_TRUE(kdra_buf_adds(&b, "keep"));
    char *before = b.str;
    // "keep" is 4 bytes, so 4 + (SIZE_MAX - 2) + 1 for the NUL wraps past SIZE_MAX. Both appends
    // are refused, and the checks below show the pointer, text and capacity unchanged.
    EXPECT_FALSE(kdra_buf_add(&b, "x", SIZE_MAX - 2));
    EXPECT_FALSE(kdra_buf_add(&b, "x", size_t{1} << 63));
    EXPECT_EQ(before, b.str);
    EXPECT_EQ("keep", text());
    EXPECT_EQ(256u, b.cap);
}

TEST_F(Buf, NullBufferIsRefused) {
    // Every appender reports false for a null buffer instead of writing.
    EXPECT_FALSE(kdra_buf_add(nullptr, "x", 1));
    EXPECT_FALSE(kdra_buf_adds(nullptr, "x"));
    EXPECT_FALSE(kdra_buf_addf(nullptr, "%s", "x"));
    EXPECT_FALSE(kdra_buf_json_str(nullptr, "x"));
    EXPECT_FALSE(kdra_buf_query(nullptr, "a", "b"));
}

TEST_F(Buf, FreeIsRepeatableAndBufferReusable) {
    // Freeing an already freed buffer twice is accepted; after a reuse and a final free, all three
    // fields are back to zero.
    kdra_buf_free(&b);
    kdra_buf_free(&b);
    ASSERT_TRUE(kdra_buf_adds(&b, "again"));
    EXPECT_EQ("again", text());
    kdra_buf_free(&b);
    EXPECT_EQ(nullptr, b.str);
    EXPECT_EQ(0u, b.len);
    EXPECT_EQ(0u, b.cap);
}

TEST_F(Buf, FormattedAppendOnBothSidesOfTheStackArea) {
    // Results of 511, 512 and 4000 bytes must each come back whole, whichever path the formatted
    // append takes for their size.
    for (size_t n : {size_t{511}, size_t{512}, size_t{4000}}) {
        kdra_buf_free(&b);
        std::string s(n, 'q');
        ASSERT_TRUE(kdra_buf_addf(&b, "%s", s.c_str()));
        EXPECT_EQ(s, text()) << n;
    }
    kdra_buf_free(&b);
    // INT64_MIN is spelled as -9223372036854775807LL - 1 because the literal 9223372036854775808
    // does not fit in long long.
    ASSERT_TRUE(kdra_buf_addf(&b, "%lld|%d", -9223372036854775807LL - 1, 7));
    EXPECT_EQ("-9223372036854775808|7", text());
}

TEST_F(Buf, JsonStringEscapes) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
        {"\x01\x08\x0b\x0c\x0e\x1f\x7f", "\"\\u0001\\u0008\\u000b\\u000c\\u000e\\u001f\\u007f\""},
        {"a/b", "\"a/b\""},
        {"\xc3\xa9\xff", "\"\xc3\xa9\xef\xbf\xbd\""},
        {"", "\"\""},
    };
    for (auto c : cases) {
        kdra_buf_free(&b);
        ASSERT_TRUE(kdra_buf_json_str(&b, c.in));
        EXPECT_EQ(c.out, text()) << c.in;
    }
    kdra_buf_free(&b);
    // A null string is written as the JSON literal null, not as an empty string.
    ASSERT_TRUE(kdra_buf_json_str(&b, nullptr));
    EXPECT_EQ("null", text());
}

// Well-formed UTF-8 passes unchanged; each maximal subpart of an ill-formed
// sequence becomes one U+FFFD.
TEST_F(Buf, JsonStringRepairsUtf8) {
// R spells the three UTF-8 bytes of U+FFFD, so expected outputs can be written inline.
#define R "\xef\xbf\xbd"
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        // well-formed, at the edges of each length
        {"\x7e\xc2\x80\xdf\xbf", "\x7e\xc2\x80\xdf\xbf"},
        {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf",
         "\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        // stray continuation bytes and bytes that never start a sequence
        {"a\x80"
         "b",
         "a" R "b"},
        {"\x80\xbf", R R},
        {"\xc0\xc1\xf5\xff", R R R R},
        // overlongs: the lead byte cannot start them, each byte is replaced
        {"\xc0\xaf", R R},
        {"\xe0\x80\xaf", R R R},
        {"\xf0\x80\x80\xaf", R R R R},
        // surrogates and code points above U+10FFFF
        {"\xed\xa0\x80", R R R},
        {"\xed\xbf\xbf", R R R},
        {"\xf4\x90\x80\x80", R R R R},
        // truncated sequences: the well-formed prefix is one subpart
        {"\xc3", R},
        {"\xe2\x82", R},
        {"\xf0\x9f\x8e", R},
        {"\xe2\x82x", R "x"},
        {"\xf0\x9f\x8e\xc3\xa9", R "\xc3\xa9"},
        {"\xe2\x82\"", R "\\\""},
        // a replacement next to escapes, and many in a row (growth)
        {"\x01\xff\t", "\\u0001" R "\\t"},
    };
#undef R
    for (auto c : cases) {
        kdra_buf_free(&b);
        ASSERT_TRUE(kdra_buf_json_str(&b, c.in));
        EXPECT_EQ("\"" + std::string(c.out) + "\"", text()) << c.in;
    }
    kdra_buf_free(&b);
    // Each of the 1000 bad bytes becomes 3 bytes, so one call grows the buffer to 3002 bytes and
    // must reallocate several times on the way.
    std::string bad(1000, '\xff');
    ASSERT_TRUE(kdra_buf_json_str(&b, bad.c_str()));
    std::string want = "\"";
    for (int i = 0; i < 1000; ++i)
        want += "\xef\xbf\xbd";
    EXPECT_EQ(want + "\"", text());
}

// Runs of plain bytes around escapes at every offset of the word-wide scan,
// and the length-bounded form, which also ends at a NUL.
TEST_F(Buf, JsonStringRunsAndLengths) {
    // The lengths sit just below, at and above multiples of 8 up to 47, and each offset gets one
    // special byte, so the byte can land anywhere inside a word or in a leftover tail.
    for (size_t len : {1, 7, 8, 9, 15, 16, 17, 20, 31, 32, 33, 47}) {
        for (size_t at = 0; at < len; ++at) {
            for (char odd : {'"', '\x01', '\x7f'}) {
                std::string in(len, 'x');
                in[at] = odd;
                std::string esc = odd == '"' ? "\\\"" : odd == 1 ? "\\u0001" : "\\u007f";
                std::string want = "\"" + in.substr(0, at) + esc + in.substr(at + 1) + "\"";
                kdra_buf_free(&b);
                ASSERT_TRUE(kdra_buf_json_str(&b, in.c_str()));
                EXPECT_EQ(want, text()) << len << " " << at;
            }
        }
    }
    kdra_buf_free(&b);
    // The length-bounded form reads at most n bytes, so only "abc" is taken from "abcdef".
    ASSERT_TRUE(kdra_buf_json_strn(&b, "abcdef", 3));
    EXPECT_EQ("\"abc\"", text());
    kdra_buf_free(&b);
    ASSERT_TRUE(kdra_buf_json_strn(&b, "ab\0cd", 5));
    EXPECT_EQ("\"ab\"", text());
    kdra_buf_free(&b);
    // Two bytes of a three-byte sequence make one truncated subpart, hence a single replacement.
    ASSERT_TRUE(kdra_buf_json_strn(&b, "\xe2\x82\xac", 2)); // cut inside a sequence
    EXPECT_EQ("\"\xef\xbf\xbd\"", text());
}

TEST_F(Buf, IntegersAndReserve) {
    struct {
        int64_t v;
        const char *out;
    } cases[] = {{0, "0"},
                 {-1, "-1"},
                 {1048576, "1048576"},
                 {INT64_MAX, "9223372036854775807"},
                 {INT64_MIN, "-9223372036854775808"}};
    for (auto c : cases) {
        kdra_buf_free(&b);
        ASSERT_TRUE(kdra_buf_add_i64(&b, c.v));
        EXPECT_EQ(c.out, text());
    }
    kdra_buf_free(&b);
    // reserve(1000) sets the capacity to exactly 1000 plus the NUL, with no rounding up, and the
    // buffer already reads as empty text. A one-byte append then fits without growth.
    ASSERT_TRUE(kdra_buf_reserve(&b, 1000));
    EXPECT_EQ(1001u, b.cap);
    EXPECT_STREQ("", b.str);
    ASSERT_TRUE(kdra_buf_add(&b, "x", 1));
    EXPECT_EQ(1001u, b.cap);
}

TEST_F(Buf, QueryEncodingAndSeparators) {
    // The first parameter opens with '?' and later ones with '&'. The space becomes %20 and '/'
    // becomes %2F, ~._- pass unchanged, and a null or empty value still writes "name=".
    ASSERT_TRUE(kdra_buf_query(&b, "id", "a b/c"));
    EXPECT_EQ("?id=a%20b%2Fc", text());
    ASSERT_TRUE(kdra_buf_query(&b, "x", "~._-"));
    ASSERT_TRUE(kdra_buf_query(&b, "x", nullptr));
    ASSERT_TRUE(kdra_buf_query(&b, "y", ""));
    EXPECT_EQ("?id=a%20b%2Fc&x=~._-&x=&y=", text());

    kdra_buf_free(&b);
    ASSERT_TRUE(kdra_buf_adds(&b, "https://h/p?q/path"));
    // The buffer already contains a '?', so '&' is chosen even though a path follows it. The two
    // bytes of é are percent-encoded one by one in upper-case hex.
    ASSERT_TRUE(kdra_buf_query(&b, "k", "+&=\xc3\xa9"));
    EXPECT_EQ("https://h/p?q/path&k=%2B%26%3D%C3%A9", text());
}

TEST(Copies, StrdupAndStrndup) {
    EXPECT_EQ(nullptr, kdra_strdup(nullptr));
    EXPECT_EQ(nullptr, kdra_strndup(nullptr, 3));
    kdra_cstr s(kdra_strdup("abc"));
    EXPECT_STREQ("abc", s.get());
    const char bytes[] = {'a', '\0', 'b'};
    // strndup copies all 3 bytes across the embedded NUL and adds its own terminator, as the
    // 4-byte compare shows.
    kdra_cstr n(kdra_strndup(bytes, 3));
    ASSERT_TRUE(n);
    EXPECT_EQ(0, std::memcmp(n.get(), "a\0b\0", 4));
}

// The inline copy at every length its branches meet: exactly the bytes,
// nothing before or after them touched.
TEST(Copies, ShortCopyAtEveryLength) {
    char from[128];
    // A 53-character cycle makes neighbouring source bytes differ, so a byte taken from the wrong
    // offset is caught.
    for (size_t i = 0; i < sizeof from; ++i)
        from[i] = static_cast<char>('A' + i % 53);
    for (size_t n = 0; n <= 100; ++n) {
        char to[132];
        std::memset(to, '#', sizeof to);
        // The offsets 2 and 1 leave both ends unaligned, and the '#' bytes around the target show
        // any write outside the n bytes.
        kdra_copy(to + 2, from + 1, n);
        EXPECT_EQ(0, std::memcmp(to + 2, from + 1, n)) << n;
        for (size_t i = 0; i < sizeof to; ++i) {
            if (i < 2 || i >= 2 + n) {
                ASSERT_EQ('#', to[i]) << n << " at " << i;
            }
        }
    }
}

// A text of n bytes and its NUL against an area: neighbours on either side
// do not overlap, one shared byte does.
TEST(Copies, OverlapOfAMeasuredText) {
    char mem[64] = {};
    const char *area = mem + 20;
    const size_t cap = 10; // area is mem[20..30)
    struct {
        size_t at, n;
        bool overlaps;
    } cases[] = {
        {10, 9, false}, // text and NUL end at mem[19]
        {10, 10, true}, // the NUL is mem[20]
        {30, 5, false}, // starts just after the area
        {29, 0, true},  // an empty text whose NUL is the area's last byte
        {22, 3, true},  // inside
        {0, 40, true},  // around
    };
    // kdra_overlaps counts the text as n + 1 bytes including its NUL, and the area as cap bytes
    // starting at area.
    for (const auto &c : cases) {
        EXPECT_EQ(c.overlaps, kdra_overlaps(mem + c.at, c.n, area, cap)) << c.at << "+" << c.n;
    }
    EXPECT_FALSE(kdra_overlaps(nullptr, 5, area, cap));
}

TEST(Messages, BoundedAndTerminated) {
    char small[8];
    std::memset(small, 'z', sizeof small);
    // Ten characters into 8 bytes keep the first 7 plus the NUL.
    kdra_msgf(small, sizeof small, "%s", "0123456789");
    EXPECT_STREQ("0123456", small);
    char untouched = 'u';
    // A size of 0 writes nothing at all, not even a NUL.
    kdra_msgf(&untouched, 0, "x");
    EXPECT_EQ('u', untouched);
}

} // namespace
