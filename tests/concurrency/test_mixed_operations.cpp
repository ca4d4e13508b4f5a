// Eight threads run 10,000 mixed calls each, over the fake and over a host
// table at once, and every call must answer exactly what it answered when
// the same call ran alone: code, buffer, last error and last result.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kdra_host.h"
#include "recording_io.h"

namespace {

// Together with kCallsPerThread this gives 8 × 10,000 = 80,000 calls in the parallel phase. Each
// thread walks the same operation list in its own order, as chosen by the index below.
constexpr int kThreads = 8;
constexpr int kCallsPerThread = 10000;

// Holds everything a call leaves that another thread could disturb. The defaulted == compares all
// four members, so a code, buffer text, last error or result JSON that differs from the solo run
// counts as a mismatch.
struct answer {
    int32_t rc;
    std::string out;
    std::string error;
    std::string result;
    bool operator==(const answer &) const = default;
};

// Used only to build failure messages.
std::string describe(const answer &a) {
    return std::to_string(a.rc) + " out=" + a.out + " error=" + a.error + " result=" + a.result;
}

using call_fn = std::function<int32_t(char *out, int32_t cap)>;

// fake_requests is how many requests the call should send to the library's fake. The test sums
// these and compares the total with the fake's own counter, so a wrong count fails the totals
// check rather than the per-call comparison.
struct operation {
    std::string name;
    call_fn call;
    int32_t cap;      // buffer given to the call; 0: none
    int32_t expected; // its code when run alone
    int fake_requests = 0;
};

// out[0] is cleared first, so a call that writes nothing yields an empty string instead of stale
// stack bytes. With cap 0 the call gets nullptr and out is recorded as empty. Last error and
// result are read right after the call on the same thread, so matching the solo run only holds if
// the library keeps them apart per thread.
answer run(const operation &op) {
    char out[4096];
    out[0] = '\0';
    answer a{};
    a.rc = op.call(op.cap ? out : nullptr, op.cap);
    a.out = op.cap ? out : "";
    a.error = kdra().kdra_last_error();
    a.result = kdra().kdra_result_json();
    return a;
}

// Every scripted URL is this root, then the endpoint, then "?apikey=<key>", so each key has its
// own routes. A request made with another key matches none of them, and the "unscripted"
// operations rely on that to return -2.
const std::string api = "https://www.premiumize.me/api/";
const std::string magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
const char *const ok = R"({"status":"success"})";
const std::string created = R"({"status":"success","id":"T1","name":"Show.S01","type":"torrent"})";
const std::string rows =
    R"({"status":"success","content":[{"path":"S/Show.S01E02.mkv","link":"https://c/2","size":5},)"
    R"({"path":"S/Show.S01E01.mkv","link":"https://c/1","size":9}]})";
// The path holds escaped quotes, so listings carry text that needs JSON escaping through every
// concurrent run.
const std::string files =
    R"({"status":"success","files":[{"id":"Q7","path":"M/a \"b\".mkv","size":10}]})";

// Routes for the recording_io host table under one key. folder/list for id "gone" answers an error
// envelope, which "host folder gone" expects as -2.
void script(recording_io &io, const std::string &key) {
    const std::string q = "?apikey=" + key;
    io.on("GET", api + "account/info" + q, 200, ok);
    io.on("GET", api + "item/listall" + q, 200, files);
    io.on("GET", api + "item/details" + q + "&id=Q7", 200,
          R"({"status":"success","link":"https://c/a","name":"a","size":3})");
    io.on("POST", api + "transfer/create" + q, 200, created);
    io.on("POST", api + "transfer/directdl" + q, 200, rows);
    io.on("GET", api + "folder/list" + q + "&includebreadcrumbs=true&id=gone", 200,
          R"({"status":"error","message":"Folder not found"})");
}

// The same idea for the library's fake, with every setup call checked for 0. item/details for Q9
// is made to fail at the transport with "timed out", which "fake stream failure" expects as -4.
void script_fake(const std::string &key) {
    const std::string q = "?apikey=" + key;
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", (api + "account/info" + q).c_str(), 200, ok));
    ASSERT_EQ(0,
              kdra().kdra_fake_set("GET", (api + "item/listall" + q).c_str(), 200, files.c_str()));
    ASSERT_EQ(0, kdra().kdra_fake_set("POST", (api + "transfer/list" + q).c_str(), 200,
                                      R"({"status":"success","transfers":[]})"));
    ASSERT_EQ(0, kdra().kdra_fake_set("POST", (api + "transfer/create" + q).c_str(), 200,
                                      created.c_str()));
    ASSERT_EQ(0, kdra().kdra_fake_set("POST", (api + "transfer/directdl" + q).c_str(), 200,
                                      rows.c_str()));
    ASSERT_EQ(0, kdra().kdra_fake_fail("GET", (api + "item/details" + q + "&id=Q9").c_str(),
                                       "timed out"));
}

// The lambdas capture the settings strings by value, so they stay valid after this returns. host
// is captured as a pointer, so the table in the test body must outlive every call. Some expected
// codes: -9 for listing the root into an 8-byte buffer, and -8 for settings that are a JSON array.
std::vector<operation> operations(const kdra_io *host) {
    const std::string fs = R"({"APIKey":"fake-key-1","ID":"f1"})";
    const std::string hs = R"({"APIKey":"host-key-1","ID":"h1"})";
    const std::string season =
        "{\"Link\":\"" + magnet + "\",\"FullSeason\":true,\"Season\":1,\"Episode\":2}";
    // Handler slot table fetched once and shared by every host operation. Each slot call is given
    // the host table explicitly.
    const kdra_handler *h = kdra().kdhnd_get();
    std::vector<operation> ops = {
        // Over the fake, through the flat exports.
        {"fake validate",
         [=](char *o, int32_t c) { return kdra().kdra_validate(fs.c_str(), o, c); }, 512, 0, 1},
        {"fake bad key",
         [](char *o, int32_t c) {
             return kdra().kdra_validate(R"({"APIKey":"QX-NIL-TOK"})", o, c);
         },
         512, -1, 1},
        {"fake unscripted",
         [](char *o, int32_t c) { return kdra().kdra_validate(R"({"APIKey":"nobody"})", o, c); },
         512, -2, 1},
        {"fake root", [=](char *o, int32_t c) { return kdra().kdra_list(fs.c_str(), "", o, c); },
         512, 0},
        {"fake files no buffer",
         [=](char *o, int32_t c) { return kdra().kdra_list(fs.c_str(), "files", o, c); }, 0, 0, 1},
        {"fake transfers",
         [=](char *o, int32_t c) { return kdra().kdra_list(fs.c_str(), "/transfers", o, c); }, 512,
         0, 1},
        {"fake stream failure",
         [=](char *o, int32_t c) {
             return kdra().kdra_stream_url(fs.c_str(), R"({"item_id":"Q9"})", o, c);
         },
         512, -4, 1},
        {"fake download",
         [=](char *o, int32_t c) { return kdra().kdra_download(fs.c_str(), season.c_str(), o, c); },
         1024, 0, 2},
        {"fake buffer too small",
         [=](char *o, int32_t c) { return kdra().kdra_list(fs.c_str(), "", o, c); }, 8, -9},
        {"no such folder",
         [=](char *o, int32_t c) { return kdra().kdra_list(fs.c_str(), "Transfers", o, c); }, 512,
         -2},
        {"bad settings", [](char *o, int32_t c) { return kdra().kdra_validate("[]", o, c); }, 512,
         -8},
        {"stream direct link",
         [=](char *o, int32_t c) {
             // A direct link needs no request, so fake_requests is left at 0.
             return kdra().kdra_stream_url(fs.c_str(), R"({"link":"https://c/x.mkv"})", o, c);
         },
         512, 0},
        // Over the host table, through the handler's slots.
        {"host validate", [=](char *o, int32_t c) { return h->validate(host, hs.c_str(), o, c); },
         512, 0},
        {"host files", [=](char *o, int32_t c) { return h->list(host, hs.c_str(), "files", o, c); },
         512, 0},
        {"host stream",
         [=](char *o, int32_t c) {
             // The host script answers item/details only for id=Q7, so this expects 0 with the
             // entry written as "fQ7".
             return h->stream_url(host, hs.c_str(), R"({"id":"fQ7"})", o, c);
         },
         512, 0},
        {"host download",
         [=](char *o, int32_t c) { return h->download(host, hs.c_str(), season.c_str(), o, c); },
         1024, 0},
        {"host folder gone",
         [=](char *o, int32_t c) { return h->list(host, hs.c_str(), "fgone", o, c); }, 512, -2},
        {"host unscripted",
         [=](char *o, int32_t c) { return h->list(host, R"({"APIKey":"other"})", "files", o, c); },
         512, -2},
    };
    return ops;
}

// A solo pass records each answer, checks its expected code and checks the fake counter. Then 8
// threads replay the list, and every answer must equal its solo one.
TEST(MixedOperations, EveryCallAnswersAsItDidAlone) {
    recording_io io;
    script(io, "host-key-1");
    kdra_io table = io.table();
    kdra().kdra_fake_reset();
    script_fake("fake-key-1");
    ASSERT_EQ(0, kdra().kdra_use_fake());
    // Writes are allowed for the download operations. This, the fake and the transport are all put
    // back at the end so later tests start from the same state.
    kdra().kdra_allow_writes(1);

    const std::vector<operation> ops = operations(&table);
    std::vector<answer> alone;
    // The counter may already be nonzero from earlier tests in the process, so only differences
    // from this value are checked.
    const int32_t fake_before = kdra().kdra_fake_calls(nullptr, nullptr);
    int32_t fake_alone = 0;
    for (const operation &op : ops) {
        alone.push_back(run(op));
        fake_alone += op.fake_requests;
        ASSERT_EQ(op.expected, alone.back().rc) << op.name << ": " << describe(alone.back());
    }
    // Summing fake_requests over the list gives 1+1+1+1+1+1+2 = 8, so the counter must now read
    // fake_before + 8.
    ASSERT_EQ(fake_before + fake_alone, kdra().kdra_fake_calls(nullptr, nullptr));

    // Only the thread whose increment saw 0 writes first, and the mutex orders that write before
    // the main thread reads it after join.
    std::atomic<long> mismatches{0};
    std::atomic<long> fake_requests{0};
    std::mutex first_lock;
    std::string first;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Requests are counted in a local and added to the atomic once per thread, keeping
            // shared traffic out of the loop.
            long requests = 0;
            for (int i = 0; i < kCallsPerThread; ++i) {
                // The list has 18 operations, and 7 shares no factor with 18, so every run of 18
                // calls visits each operation once. The 5t term shifts each thread's start. For
                // t=1 the sequence is k = 5, 12, 1, ... Over 10,000 calls each operation runs 555
                // or 556 times per thread.
                size_t k = (static_cast<size_t>(i) * 7 + static_cast<size_t>(t) * 5) % ops.size();
                answer a = run(ops[k]);
                requests += ops[k].fake_requests;
                if (!(a == alone[k])) {
                    // The post-increment returns the old count, so exactly one thread records the
                    // first mismatch.
                    if (mismatches++ == 0) {
                        std::lock_guard<std::mutex> g(first_lock);
                        first = ops[k].name + ": " + describe(a) + "\nalone: " + describe(alone[k]);
                    }
                }
            }
            fake_requests += requests;
        });
    }
    for (auto &th : threads)
        th.join();
    // Used only for the printed timing line.
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(0, mismatches.load()) << first;
    // An exact total catches requests lost or duplicated inside the fake even when every answer
    // matched.
    EXPECT_EQ(fake_before + fake_alone + fake_requests.load(),
              kdra().kdra_fake_calls(nullptr, nullptr));
    // The recording table's two counters must agree once all calls are done.
    EXPECT_EQ(io.handed_out(), io.freed());
    std::printf("[ stress ] %d threads x %d calls (%d operations) in %.2f s\n", kThreads,
                kCallsPerThread, static_cast<int>(ops.size()), seconds);
    // Reset so later tests in the process start with writes off, an empty fake and no installed
    // transport.
    kdra().kdra_allow_writes(0);
    kdra().kdra_fake_reset();
    kdra().kdra_set_io(nullptr);
}

} // namespace
