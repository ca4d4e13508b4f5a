// The kdra command's own routines: visible text, input files and the
// outermost frame.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "file.h"
#include "guard.h"
#include "visible.h"

namespace {

using namespace kdra_cli;
using kdra_common::read_input;
using kdra_common::size_text;

TEST(Visible, ControlCharactersAreWrittenOut) {
    struct row {
        std::string in, text, json;
    } table[] = {
        {"plain é € 😀 \\x1b", "plain é € 😀 \\x1b", "plain é € 😀 \\x1b"},
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\u001b[2Jb"},
        {"bell\a", "bell\\x07", "bell\\u0007"},
        {std::string("nul\0!", 5), "nul\\x00!", "nul\\u0000!"},
        {"tab\tline\nret\r", "tab\tline\\x0aret\\x0d", "tab\tline\\u000aret\\u000d"},
        {"del\x7f", "del\\x7f", "del\\u007f"},
        {"csi\xc2\x9b"
         "31m",
         "csi\\u009b31m", "csi\\u009b31m"},
        {"c1 \xc2\x80 \xc2\x9f nbsp \xc2\xa0", "c1 \\u0080 \\u009f nbsp \xc2\xa0",
         "c1 \\u0080 \\u009f nbsp \xc2\xa0"},
        {"stray \x9b and \xff", "stray \\x9b and \\xff", "stray \\ufffd and \\ufffd"},
        {"cut \xe2\x82", "cut \\xe2\\x82", "cut \\ufffd\\ufffd"},
        {"overlong \xc0\xaf surrogate \xed\xa0\x80",
         "overlong \\xc0\\xaf surrogate \\xed\\xa0\\x80",
         "overlong \\ufffd\\ufffd surrogate \\ufffd\\ufffd\\ufffd"},
    };
    for (const row &r : table) {
        EXPECT_EQ(visible(r.in), r.text) << r.in;
        EXPECT_EQ(visible_json(r.in), r.json) << r.in;
        // Applying visible() twice must equal applying it once, so its output holds nothing it
        // would escape again; the first row shows a backslash passing through unchanged.
        EXPECT_EQ(visible(visible(r.in)), visible(r.in)) << r.in;
    }
}

// The answer is the byte offset where the first bad sequence starts, or npos when the text is
// valid. A sequence that is cut short is reported at its lead byte, offset 1 here, not at its end.
TEST(Visible, FindsInvalidUtf8) {
    EXPECT_EQ(invalid_utf8_at("ok é"), std::string_view::npos);
    EXPECT_EQ(invalid_utf8_at("ab\xff"), 2u);
    EXPECT_EQ(invalid_utf8_at("\xf4\x90\x80\x80"), 0u); // above U+10FFFF
    EXPECT_EQ(invalid_utf8_at("x\xf0\x9f\x98"), 1u);    // cut short
}

// Each test gets a fresh directory from mkdtemp. TearDown removes only "file", "fifo" and the
// directory, so a test that leaves any other entry makes rmdir fail.
class Input : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kdra-cli-units-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        std::remove((dir + "/file").c_str());
        std::remove((dir + "/fifo").c_str());
        rmdir(dir.c_str());
    }
    void write(const std::string &content) {
        FILE *f = std::fopen((dir + "/file").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
    }
    std::string dir;
};

// The limit is inclusive: 16 bytes pass with limit 16, fail with limit 15, and the error names the
// limit.
TEST_F(Input, ReadsRegularFilesWithinTheLimit) {
    std::string text, error;
    write(std::string(16, 'x'));
    EXPECT_TRUE(read_input(dir + "/file", 16, text, error)) << error;
    EXPECT_EQ(text, std::string(16, 'x'));
    EXPECT_FALSE(read_input(dir + "/file", 15, text, error));
    EXPECT_EQ(error, "larger than 15 bytes");
}

// A directory gets its own wording, a device and a FIFO share the hint to use - for standard
// input, and a missing path reports the system's error text.
TEST_F(Input, RefusesWhatIsNoRegularFile) {
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct row {
        std::string path, why;
    } table[] = {
        {dir, "it is a directory"},
        {"/dev/zero", "it is not a regular file (give - to read standard input)"},
        {dir + "/fifo", "it is not a regular file (give - to read standard input)"},
        {dir + "/missing", "No such file or directory"},
    };
    for (const row &r : table) {
        std::string text, error;
        EXPECT_FALSE(read_input(r.path, 1024, text, error)) << r.path;
        EXPECT_EQ(error, r.why) << r.path;
    }
}

// Exact powers of 1024 are named in KiB or MiB; 100 is under 1 KiB and stays in bytes.
TEST(SizeText, NamesTheLimits) {
    EXPECT_EQ(size_text(1024 * 1024), "1 MiB");
    EXPECT_EQ(size_text(4096), "4 KiB");
    EXPECT_EQ(size_text(100), "100 bytes");
}

int throws_bad_alloc(int, char **) {
    throw std::bad_alloc();
}
int throws_runtime_error(int, char **) {
    throw std::runtime_error("boom");
}
int throws_int(int, char **) {
    throw 7;
}
int returns_three(int, char **) {
    return 3;
}

// guarded returns the body's status and prints nothing when the body returns normally. It turns
// each escaping exception into exit_software with one stderr line: bad_alloc reads as out of
// memory, a std::exception shows what(), and any other thrown value gets no detail.
TEST(Guarded, EveryFailureIsAnExitStatusWithAMessage) {
    struct row {
        int (*body)(int, char **);
        int status;
        std::string message;
    } table[] = {
        {throws_bad_alloc, exit_software, "kdra: out of memory\n"},
        {throws_runtime_error, exit_software, "kdra: internal error: boom\n"},
        {throws_int, exit_software, "kdra: internal error\n"},
        {returns_three, 3, ""},
    };
    for (const row &r : table) {
        // Capture starts anew for each row, so each message is compared on its own.
        testing::internal::CaptureStderr();
        int status = guarded(0, nullptr, r.body);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    }
}

} // namespace
