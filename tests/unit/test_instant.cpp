// The transfer/create answer, the link list, and the instant file choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/alloc.h"
#include "ops/download.h"
#include "ops/entry.h"
#include "ops/folder.h"
#include "ops/instant.h"
#include "ops/list.h"
#include "ops/stream.h"
#include "ops/validate.h"
#include "recording_io.h"
#include "service/envelope.h"
#include "service/transfer.h"

namespace {

// Makes the allocation numbered g_fail_at fail, counting from the last reset.
long g_seen = 0;
long g_fail_at = 0;
bool fail_nth() {
    return ++g_seen == g_fail_at;
}

// The rows of a directdl answer, released at the end of each test.
class Instant : public ::testing::Test {
  protected:
    void TearDown() override { kdra_links_free(&rows_); }
    void read(const std::string &json) {
        yyjson_doc *doc = kdra_json_read(json.data(), json.size());
        ASSERT_NE(doc, nullptr) << json;
        ASSERT_TRUE(kdra_links_read(doc, &rows_));
    }
    // Path of the chosen row, "-" for none.
    std::string pick(int full_season, int32_t season, int32_t episode) {
        const kdra_link *row = kdra_instant_pick(&rows_, full_season, season, episode);
        if (!row)
            return "-";
        return row->path ? row->path : "(no path)";
    }
    kdra_links rows_{};
};

std::string row(const std::string &path, const std::string &link, long long size) {
    return R"({"path":")" + path + R"(","link":")" + link + R"(","size":)" + std::to_string(size) +
           "}";
}

std::string answer(const std::string &rows) {
    return R"({"status":"success","content":[)" + rows + "]}";
}

TEST_F(Instant, ReadsRowMembers) {
    read(answer(R"({"path":"a","link":"L","size":5},)"
                R"({"path":1,"link":null,"size":"6"},)"
                R"({"size":2.0,"path":"p","path":"q"},)"
                R"("text",7,{},[1])"));
    ASSERT_EQ(rows_.count, 7u);
    EXPECT_STREQ(rows_.rows[0].path, "a");
    EXPECT_STREQ(rows_.rows[0].link, "L");
    EXPECT_EQ(rows_.rows[0].size, 5);
    EXPECT_EQ(rows_.rows[1].path, nullptr);
    EXPECT_EQ(rows_.rows[1].link, nullptr);
    EXPECT_EQ(rows_.rows[1].size, 6);
    EXPECT_STREQ(rows_.rows[2].path, "p");
    EXPECT_EQ(rows_.rows[2].size, -1);
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_EQ(rows_.rows[i].path, nullptr);
        EXPECT_EQ(rows_.rows[i].link, nullptr);
        EXPECT_EQ(rows_.rows[i].size, -1);
    }
    EXPECT_EQ(pick(0, 0, 0), "a");
}

// The service writes sizes as strings of digits; integers count as well.
TEST_F(Instant, SizesAsTheServiceWritesThem) {
    struct {
        const char *size;
        long long want;
    } cases[] = {
        {R"("828760756")", 828760756},
        {R"("0")", 0},
        {R"("0009")", 9},
        {R"("9223372036854775807")", INT64_MAX},
        {R"(828760756)", 828760756},
        // Not a plain run of 1 to 19 digits, or beyond the signed range.
        {R"("9223372036854775808")", -1},
        {R"("99999999999999999999")", -1},
        {R"("")", -1},
        {R"("-5")", -1},
        {R"("+5")", -1},
        {R"(" 5")", -1},
        {R"("5 ")", -1},
        {R"("1.5")", -1},
        {R"("1e3")", -1},
        {R"("0x10")", -1},
        {R"("5\u0000")", -1},
        {R"(1.0)", -1},
        {R"(1e3)", -1},
        {R"(null)", -1},
    };
    for (const auto &c : cases) {
        read(answer(std::string(R"({"path":"a","link":"L","size":)") + c.size + "}"));
        ASSERT_EQ(rows_.count, 1u) << c.size;
        EXPECT_EQ(rows_.rows[0].size, c.want) << c.size;
    }
}

// A directdl answer shaped like the service's own: string sizes, deprecated
// members, a poster beside the film.
TEST_F(Instant, RealShapedAnswers) {
    read(
        R"({"status":"success","content":[)"
        R"({"path":"Movie (1968) [720p]/poster.jpg","size":"58132","link":"https://cdn.example/dl/1/poster.jpg","stream_link":null,"transcode_status":"not_applicable"},)"
        R"({"path":"Movie (1968) [720p]/Movie.1968.720p.mp4","size":"828760756","link":"https://cdn.example/dl/2/Movie.1968.720p.mp4","stream_link":"https://cdn.example/dl/2/Movie.1968.720p.mp4","transcode_status":"good_as_is"}]})");
    EXPECT_EQ(pick(0, 0, 0), "Movie (1968) [720p]/Movie.1968.720p.mp4");

    read(
        R"({"status":"success","content":[)"
        R"({"path":"Show S01/Show.S01E01.mkv","size":"900000000","link":"L1","stream_link":null},)"
        R"({"path":"Show S01/Show.S01E02.mkv","size":"500000000","link":"L2","stream_link":null},)"
        R"({"path":"Show S01/Show.S01E03.mkv","size":"700000000","link":"L3","stream_link":null}]})");
    EXPECT_EQ(pick(1, 1, 2), "Show S01/Show.S01E02.mkv");
    EXPECT_EQ(pick(0, 1, 2), "Show S01/Show.S01E01.mkv");
}

TEST_F(Instant, NoContentArray) {
    const char *answers[] = {R"({"status":"success"})", R"({"status":"success","content":{}})",
                             R"({"status":"success","content":"x"})", "[1]"};
    for (const char *a : answers) {
        read(a);
        EXPECT_EQ(rows_.count, 0u) << a;
        EXPECT_EQ(pick(0, 0, 0), "-") << a;
    }
    EXPECT_TRUE(kdra_links_read(nullptr, &rows_));
    EXPECT_EQ(rows_.count, 0u);
}

// Reading a second answer into the same list replaces the first one's rows,
// whose texts went with their answer.
TEST_F(Instant, ASecondAnswerReplacesTheRows) {
    read(R"({"status":"success","content":[{"path":"a/one.mkv","link":"L1","size":1},)"
         R"({"path":"a/two.mkv","link":"L2","size":2}]})");
    ASSERT_EQ(rows_.count, 2u);
    read(R"({"status":"success","content":[{"path":"b/three.mkv","link":"L3","size":3}]})");
    ASSERT_EQ(rows_.count, 1u);
    EXPECT_STREQ(rows_.rows[0].path, "b/three.mkv");
    EXPECT_STREQ(rows_.rows[0].link, "L3");
    EXPECT_EQ(pick(0, 0, 0), "b/three.mkv");
}

TEST_F(Instant, SizeChoice) {
    struct {
        std::string rows;
        std::string want;
    } cases[] = {
        {row("a", "L", 500) + "," + row("b", "L", 900), "b"},
        {row("a", "L", 900) + "," + row("b", "L", 900), "a"},
        {row("a", "L", 0), "a"},
        {R"({"path":"a","link":"L"},{"path":"b","link":"L"})", "-"},
        {row("a", "L", -5), "-"},
        // An empty or missing link is no candidate, however large.
        {row("big", "", 900) + "," + row("small", "L", 10), "small"},
        {R"({"path":"big","size":900},)" + row("small", "L", 10), "small"},
        {"", "-"},
    };
    for (const auto &c : cases) {
        read(answer(c.rows));
        EXPECT_EQ(pick(0, 0, 0), c.want) << c.rows;
    }
}

TEST_F(Instant, SeasonPackChoice) {
    read(answer(row("S/Show.S01E01.mkv", "L1", 900) + "," + row("S/Show.S01E02.mkv", "L2", 500)));
    struct {
        int full_season;
        int32_t season, episode;
        std::string want;
    } cases[] = {
        {1, 1, 2, "S/Show.S01E02.mkv"},
        // The wanted episode is missing: nothing, although candidates exist.
        {1, 1, 3, "-"},
        {1, 2, 2, "-"},
        // Episode 0 or a plain request: the size choice.
        {1, 1, 0, "S/Show.S01E01.mkv"},
        {1, 1, -1, "S/Show.S01E01.mkv"},
        {0, 1, 2, "S/Show.S01E01.mkv"},
        // The recogniser never answers season 0.
        {1, 0, 2, "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pick(c.full_season, c.season, c.episode), c.want)
            << c.full_season << " " << c.season << " " << c.episode;
}

TEST_F(Instant, SeasonPackNames) {
    // Only "/" separates: the whole name with a backslash goes to the
    // recogniser, which still finds S01E02 in it.
    read(answer(row(R"(dir\\Show.S01E02.mkv)", "L", 1)));
    EXPECT_EQ(pick(1, 1, 2), "dir\\Show.S01E02.mkv");
    // Recognised from the part after the last "/", not the folder.
    read(answer(row("Show.S01E02/extras.mkv", "L", 1)));
    EXPECT_EQ(pick(1, 1, 2), "-");
    // Rows without a link or without a path are passed over.
    read(answer(row("Show.S01E02.mkv", "", 1) + R"(,{"link":"L"},)" +
                row("Show.S01E02.x.mkv", "L", 1)));
    EXPECT_EQ(pick(1, 1, 2), "Show.S01E02.x.mkv");
}

TEST_F(Instant, RowLimit) {
    // 5000 rows; the largest file stands at row 4098, beyond the limit.
    std::string rows;
    for (int i = 1; i <= 5000; ++i) {
        if (i > 1)
            rows += ",";
        long long size = i == 4098 ? 1000000 : (i == 4097 ? 50 : 1);
        rows += row("r" + std::to_string(i), "L", size);
    }
    read(answer(rows));
    EXPECT_EQ(rows_.count, 4097u);
    EXPECT_EQ(pick(0, 0, 0), "r4097");
}

// A lack of memory while reading empties the list and says so: a choice
// among part of the rows could name the wrong file.
TEST(InstantMemory, ReadFailsWhole) {
    std::string rows;
    for (int i = 0; i < 20; ++i)
        rows += (i ? "," : "") + row("p" + std::to_string(i), "L", i);
    const std::string text = answer(rows);
    for (long n = 1;; ++n) {
        yyjson_doc *doc = kdra_json_read(text.data(), text.size());
        ASSERT_NE(doc, nullptr);
        kdra_links list{};
        g_seen = 0;
        g_fail_at = n;
        kdra_alloc_set_hook(fail_nth);
        bool read = kdra_links_read(doc, &list);
        kdra_alloc_set_hook(nullptr);
        if (g_seen < n) {
            EXPECT_TRUE(read);
            EXPECT_EQ(list.count, 20u);
            kdra_links_free(&list);
            break;
        }
        EXPECT_FALSE(read) << n;
        EXPECT_EQ(list.count, 0u) << n;
        EXPECT_EQ(list.rows, nullptr) << n;
    }
}

// With an instant file in the answer, no failed allocation may end in the
// transfer's removal: it would throw away a transfer that was instant.
TEST(InstantMemory, DownloadNeverRemovesInstantTransfer) {
    const std::string api = "https://www.premiumize.me/api/";
    recording_io io;
    io.on("POST", api + "transfer/create?apikey=k", 200, R"({"status":"success","id":"T1"})");
    io.on("POST", api + "transfer/directdl?apikey=k", 200,
          answer(row("a/x.mkv", "L1", 5) + "," + row("a/y.mkv", "L2", 9)));
    io.on("POST", api + "transfer/delete?apikey=k", 200, R"({"status":"success"})");
    kdra_io table = io.table();
    char key[] = "k";
    kdra_sess sess{&table, key};
    const char *req = R"({"Link":"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567",)"
                      R"("KeepInstantOnly":true})";
    for (long n = 1;; ++n) {
        kdra_buf out{};
        char msg[768] = "";
        g_seen = 0;
        g_fail_at = n;
        kdra_alloc_set_hook(fail_nth);
        int rc = kdra_do_download(&sess, req, 1, &out, msg, sizeof msg);
        kdra_alloc_set_hook(nullptr);
        bool injected = g_seen >= n;
        if (rc == 0) {
            EXPECT_EQ(std::string(out.str).rfind(R"({"InstantURL":"L2")", 0), 0u) << n;
        } else {
            // -4 when the exchange could not copy an answer.
            EXPECT_TRUE(rc == -5 || rc == -4) << n << ": " << rc << " " << msg;
        }
        kdra_buf_free(&out);
        if (!injected)
            break;
        ASSERT_LT(n, 10000);
    }
    for (const auto &r : io.requests())
        EXPECT_EQ(r.url.find("transfer/delete"), std::string::npos);
    EXPECT_EQ(io.handed_out(), io.freed());
}

TEST(TransferCreate, IdAndPayload) {
    const std::string a = R"({"status":"success","id":"T1","name":"n","type":"torrent"})";
    const std::string spaced = "{ \"status\" : \"success\",\n \"id\":\"T1\", \"name\":\"n\", "
                               "\"type\":\"torrent\" }";
    for (const std::string &text : {a, spaced}) {
        char *id = nullptr, *json = nullptr;
        char msg[128] = "";
        EXPECT_EQ(kdra_parse_transfer_create(text.data(), text.size(), &id, &json, msg, sizeof msg),
                  0);
        EXPECT_STREQ(id, "T1");
        EXPECT_STREQ(json, a.c_str());
        EXPECT_STREQ(msg, "");
        std::free(id);
        std::free(json);
    }
}

TEST(TransferCreate, Failures) {
    struct {
        std::string text;
        std::string msg;
    } cases[] = {
        {R"({"status":"success","id":5})", "transfer/create returned no id"},
        {R"({"status":"success","id":""})", "transfer/create returned no id"},
        {R"({"status":"success"})", "transfer/create returned no id"},
        {R"({"status":"success","id":5,"id":"T2"})", "transfer/create returned no id"},
        // The envelope's own code is not kept: a limit is -5 here.
        {R"({"status":"error","code":"limit_exceeded","message":"Limit"})",
         "transfer/create: Premiumize error limit_exceeded: Limit"},
        {R"({"status":"error","code":"authentication_failed"})",
         "transfer/create: Premiumize error authentication_failed: (no message)"},
        {"", "transfer/create: the API returned no result"},
        {"nope", "transfer/create: response is not a JSON object"},
    };
    for (const auto &c : cases) {
        char *id = reinterpret_cast<char *>(1), *json = reinterpret_cast<char *>(1);
        char msg[256] = "";
        EXPECT_EQ(
            kdra_parse_transfer_create(c.text.data(), c.text.size(), &id, &json, msg, sizeof msg),
            -5)
            << c.text;
        EXPECT_EQ(std::string(msg), c.msg);
        EXPECT_EQ(id, nullptr);
        EXPECT_EQ(json, nullptr);
    }
}

TEST(Links, GrowthAndRelease) {
    kdra_links list{};
    kdra_links_free(&list);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(kdra_links_push(&list, "p", i % 2 ? "l" : nullptr, i));
        size_t want_cap = list.count <= 16 ? 16 : list.count <= 32 ? 32 : 64;
        EXPECT_EQ(list.cap, want_cap);
    }
    EXPECT_EQ(list.count, 40u);
    EXPECT_EQ(list.rows[39].size, 39);
    kdra_links_free(&list);
    EXPECT_EQ(list.rows, nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.cap, 0u);
    kdra_links_free(&list);
    kdra_links_free(nullptr);
}

} // namespace
