// Every operation with each of its allocations made to fail in turn: the
// call must answer a failure code (or the untouched answer when the failed
// block was not needed for it), never crash, and leak nothing on any path
// (the sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "base/alloc.h"
#include "base/redact.h"
#include "boundary/handler.h"
#include "recording_io.h"

namespace {

// g_seen counts allocations since the loop last reset it, and g_fail_at picks the one to fail.
// fail_nth returns true only when the count equals g_fail_at, so each pass fails exactly one
// allocation and every later one succeeds.
std::atomic<long> g_seen{0};
std::atomic<long> g_fail_at{0};

bool fail_nth() {
    return ++g_seen == g_fail_at.load();
}

// script installs the recorded answers before the call, call runs one handler against that
// transport with the caller's buffer and capacity, and name becomes the test's name.
struct Scenario {
    const char *name;
    std::function<void(recording_io &)> script;
    std::function<int32_t(const kdra_io *, char *, int32_t)> call;
};

const std::string api = "https://www.premiumize.me/api/";
// The key "k" here is what shows up as apikey=k in every scripted URL, so the two must stay in
// step.
const char *const settings = "{\"APIKey\":\"k\",\"ID\":\"account-1\"}";
const std::string magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

// The three requests a download may send; delete is scripted as well, so a path that removes the
// transfer gets an answer.
void script_download(recording_io &io, const std::string &directdl) {
    io.on("POST", api + "transfer/create?apikey=k", 200,
          "{\"status\":\"success\",\"id\":\"T1\",\"name\":\"n\",\"type\":\"torrent\"}");
    io.on("POST", api + "transfer/directdl?apikey=k", 200, directdl);
    io.on("POST", api + "transfer/delete?apikey=k", 200, "{\"status\":\"success\"}");
}

const Scenario scenarios[] = {
    {"validate",
     [](recording_io &io) {
         io.on("GET", api + "account/info?apikey=k", 200, "{\"status\":\"success\"}");
     },
     [](const kdra_io *io, char *out, int32_t cap) { return h_validate(io, settings, out, cap); }},
    {"transfers",
     [](recording_io &io) {
         io.on("POST", api + "transfer/list?apikey=k", 200,
               "{\"status\":\"success\",\"transfers\":[{\"folder_id\":\"A\",\"name\":\"n\\\"1\"},"
               "{\"folder_id\":\"B\",\"name\":\"m\"}]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         return h_list(io, settings, "transfers", out, cap);
     }},
    {"files",
     [](recording_io &io) {
         io.on("GET", api + "item/listall?apikey=k", 200,
               "{\"status\":\"success\",\"files\":[{\"id\":\"Q7\",\"path\":\"M/a.mkv\",\"size\":"
               "10},{\"id\":\"Q8\",\"name\":\"b\"}]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         return h_list(io, settings, "files", out, cap);
     }},
    {"folder",
     [](recording_io &io) {
         io.on("GET", api + "folder/list?apikey=k&includebreadcrumbs=true&id=Ab3", 200,
               "{\"status\":\"success\",\"content\":[{\"id\":\"D1\",\"name\":\"S\",\"type\":"
               "\"folder\"},{\"id\":\"F1\",\"name\":\"e.mkv\",\"link\":\"https://c/e\"}]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         // The locator "fAb3" is expected to become the folder/list request with id=Ab3 scripted
         // above.
         return h_list(io, settings, "fAb3", out, cap);
     }},
    {"stream",
     [](recording_io &io) {
         io.on("GET", api + "item/details?apikey=k&id=Q7", 200,
               "{\"status\":\"success\",\"link\":\"https://c/a\",\"name\":\"a\",\"size\":3}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         return h_stream_url(io, settings, "{\"item_id\":\"Q7\"}", out, cap);
     }},
    {"download_magnet_instant",
     [](recording_io &io) {
         script_download(io, "{\"status\":\"success\",\"content\":[{\"path\":\"S/Show.S01E02.mkv\","
                             "\"link\":\"L2\",\"size\":5},{\"path\":\"S/Show.S01E01.mkv\",\"link\":"
                             "\"L1\",\"size\":9}]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         std::string req =
             "{\"Link\":\"" + magnet + "\",\"FullSeason\":true,\"Season\":1,\"Episode\":2}";
         return h_download(io, settings, req.c_str(), out, cap);
     }},
    {"download_redirect_removed",
     [](recording_io &io) {
         // The link's body starts with the magnet and has more text after a line break; with no
         // instant rows and KeepInstantOnly set, the run ends on the removal path.
         io.on("GET", "http://links/m", 200, magnet + "\r\nmore");
         script_download(io, "{\"status\":\"success\",\"content\":[]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         return h_download(io, settings, "{\"Link\":\"http://links/m\",\"KeepInstantOnly\":true}",
                           out, cap);
     }},
    {"download_torrent",
     [](recording_io &io) {
         // A minimal bencoded torrent body, so the link is taken as a torrent file rather than a
         // magnet.
         io.on("GET", "http://links/t", 200, "d8:announce3:url4:infod4:name1:xee");
         script_download(io, "{\"status\":\"success\",\"content\":[{\"path\":\"x\",\"link\":\"L\","
                             "\"size\":1}]}");
     },
     [](const kdra_io *io, char *out, int32_t cap) {
         return h_download(io, settings, "{\"Link\":\"http://links/t\"}", out, cap);
     }},
};

struct OutOfMemory : ::testing::TestWithParam<Scenario> {
    // Writes are allowed because downloads create and remove transfers; TearDown clears the hook
    // first so no failing allocator outlives a failed assertion.
    void SetUp() override { kdra_writes_set(1); }
    void TearDown() override {
        kdra_alloc_set_hook(nullptr);
        kdra_writes_set(0);
    }
};

TEST_P(OutOfMemory, EveryAllocationFailureIsReportedCleanly) {
    const Scenario &s = GetParam();
    recording_io io;
    s.script(io);
    kdra_io table = io.table();
    char out[8192];

    // The run without injected failures must succeed, and its output is what every later run that
    // still returns 0 must reproduce exactly.
    ASSERT_EQ(0, s.call(&table, out, sizeof out)) << out;
    const std::string expected = out;

    kdra_alloc_set_hook(fail_nth);
    long n = 1;
    // n counts up from 1; when g_seen stays below n the call made fewer than n allocations, so
    // nothing failed and every allocation has been covered. For example, a call with 3 allocations
    // fails at n = 1, 2, 3 and breaks at n = 4.
    for (;; ++n) {
        g_seen = 0;
        g_fail_at = n;
        // Filling the buffer with 'z' keeps an earlier run's output from passing as this run's
        // answer.
        std::memset(out, 'z', sizeof out);
        out[sizeof out - 1] = '\0';
        int32_t rc = s.call(&table, out, sizeof out);
        bool injected = g_seen >= n;
        if (rc == 0) {
            EXPECT_EQ(expected, out) << "allocation " << n;
        } else {
            EXPECT_LT(rc, 0) << "allocation " << n;
            // Any negative code counts as a clean report except -9.
            EXPECT_NE(-9, rc) << "allocation " << n;
        }
        if (!injected)
            break;
        ASSERT_LT(n, 100000) << "no end to the allocations";
    }
    kdra_alloc_set_hook(nullptr);
    // Each transport text handed to the handlers over all runs must be released exactly once, and
    // n > 1 shows the path allocated at least once.
    EXPECT_EQ(io.handed_out(), io.freed()) << "transport texts not released exactly once";
    EXPECT_GT(n, 1);
}

// Each instance is named after its scenario.
INSTANTIATE_TEST_SUITE_P(Operations, OutOfMemory, ::testing::ValuesIn(scenarios),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
