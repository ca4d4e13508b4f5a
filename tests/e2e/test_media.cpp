// A folder of media files given to the double: listed in the account through
// libkdra, and served at its links with byte ranges, as players fetch them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_support.h"
#include "raw_http.h"

namespace {

namespace fs = std::filesystem;
using e2e::raw_answer;
using e2e::raw_fetch;
using e2e::raw_request;

// 1000 bytes that differ from their neighbours, NUL and high bytes among them.
std::string clip_bytes() {
    std::string s(1000, '\0');
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

class Media : public e2e::installed_loopback {
  protected:
    void SetUp() override {
        installed_loopback::SetUp();
        char tmpl[] = "/tmp/kdra-media-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directory(dir_ / "Season 1");
        write(dir_ / "Clip (1).wav", clip_bytes());
        write(dir_ / "Season 1" / "e02.wav", "two");
        write(dir_ / "Season 1" / "e01.wav", "one");
        write(dir_ / ".hidden", "not listed");
        lb.svc().set_media_folder(dir_.string(), "My Media");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        installed_loopback::TearDown();
    }

    static void write(const fs::path &p, const std::string &bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // The link the account gives a media file, through libkdra's stream call.
    std::string link_of(const std::string &id) {
        e2e::result r = e2e::stream(lb.settings(), R"({"id":")" + id + "\"}");
        EXPECT_EQ(r.rc, 0) << r.error;
        const std::string head = R"({"url":")";
        return r.out.substr(head.size(), r.out.find('"', head.size()) - head.size());
    }

    fs::path dir_;
};

TEST_F(Media, FolderJoinsTheAccount) {
    e2e::result files = e2e::list(lb.settings(), "files");
    ASSERT_EQ(files.rc, 0) << files.error;
    const std::string tail =
        R"({"name":"My Media/Clip (1).wav","path":"My Media/Clip (1).wav","folder":false,)"
        R"("size":1000,"id":"fMF1","locator":"fMF1"},)"
        R"({"name":"My Media/Season 1/e01.wav","path":"My Media/Season 1/e01.wav",)"
        R"("folder":false,"size":3,"id":"fMF2","locator":"fMF2"},)"
        R"({"name":"My Media/Season 1/e02.wav","path":"My Media/Season 1/e02.wav",)"
        R"("folder":false,"size":3,"id":"fMF3","locator":"fMF3"}])";
    ASSERT_GE(files.out.size(), tail.size());
    EXPECT_EQ(files.out.substr(files.out.size() - tail.size()), tail);

    e2e::result root = e2e::list(lb.settings(), "fMD1");
    ASSERT_EQ(root.rc, 0) << root.error;
    EXPECT_EQ(root.out, R"([{"name":"Season 1","path":"Season 1","folder":true,"size":-1,)"
                        R"("id":"fMD2","locator":"fMD2"},)"
                        R"({"name":"Clip (1).wav","path":"Clip (1).wav","folder":false,)"
                        R"("size":1000,"id":"fMF1","locator":")" +
                            lb.svc().root() + R"(dl/MF1/Clip%20%281%29.wav"}])");

    // The folder stays through a reset; a path that is no folder is refused.
    lb.svc().reset();
    EXPECT_EQ(e2e::list(lb.settings(), "fMD2").rc, 0);
    EXPECT_THROW(lb.svc().set_media_folder((dir_ / "Clip (1).wav").string()), std::runtime_error);
    EXPECT_EQ(e2e::list(lb.settings(), "fMD2").rc, 0);
}

TEST_F(Media, LinksServeTheFileWithByteRanges) {
    const std::string clip = clip_bytes();
    const std::string url = link_of("MF1");
    ASSERT_EQ(url, lb.svc().root() + "dl/MF1/Clip%20%281%29.wav");
    struct row {
        const char *method;
        const char *range; // "" : no Range header
        long status;
        const char *content_range; // "" : none
        size_t first, length;      // of the body (or of Content-Length for HEAD)
    } rows[] = {
        {"GET", "", 200, "", 0, 1000},
        {"GET", "bytes=0-9", 206, "bytes 0-9/1000", 0, 10},
        {"GET", "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"GET", "bytes=-10", 206, "bytes 990-999/1000", 990, 10},
        {"GET", "bytes=-5000", 206, "bytes 0-999/1000", 0, 1000},
        {"GET", "bytes=500-99999", 206, "bytes 500-999/1000", 500, 500},
        {"GET", "bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
        {"GET", "bytes=1000-", 416, "bytes */1000", 0, 0},
        {"GET", "bytes=-0", 416, "bytes */1000", 0, 0},
        // Not one well-formed range: ignored, the whole file.
        {"GET", "bytes=5-3", 200, "", 0, 1000},
        {"GET", "bytes=0-1,5-6", 200, "", 0, 1000},
        {"GET", "pages=1-2", 200, "", 0, 1000},
        {"HEAD", "", 200, "", 0, 1000},
        {"HEAD", "bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.method) + " " + r.range);
        raw_request rq;
        rq.method = r.method;
        if (*r.range)
            rq.headers.push_back(std::string("Range: ") + r.range);
        raw_answer a = raw_fetch(url, rq);
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.status, r.status);
        EXPECT_EQ(a.headers["accept-ranges"], "bytes");
        EXPECT_EQ(a.headers["content-range"], r.content_range);
        EXPECT_EQ(a.headers["content-length"], std::to_string(r.length));
        if (r.status != 416) {
            EXPECT_EQ(a.headers["content-type"], "audio/x-wav");
        }
        const bool head = std::string(r.method) == "HEAD";
        EXPECT_EQ(a.body, head ? "" : clip.substr(r.first, r.length));
    }

    // Read when fetched: a changed file is served as it is now, a removed
    // one is gone.
    write(dir_ / "Clip (1).wav", "short");
    EXPECT_EQ(raw_fetch(url).body, "short");
    fs::remove(dir_ / "Clip (1).wav");
    EXPECT_EQ(raw_fetch(url).status, 404);
    EXPECT_EQ(raw_fetch(lb.svc().root() + "dl/MF9/none.wav").status, 404);
}

TEST_F(Media, FixtureLinksServeBytesOfTheListedSize) {
    // Fixture files have no bytes of their own: their links serve generated
    // ones, as many as the listing says, with ranges too.
    const std::string url = link_of("F4");
    raw_request head;
    head.method = "HEAD";
    raw_answer a = raw_fetch(url, head);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.headers["content-length"], "1500000000");
    EXPECT_EQ(a.headers["content-type"], "video/x-matroska");

    raw_request tail;
    tail.headers = {"Range: bytes=-3"};
    a = raw_fetch(url, tail);
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.headers["content-range"], "bytes 1499999997-1499999999/1500000000");
    EXPECT_EQ(a.body.size(), 3u);
}

} // namespace
