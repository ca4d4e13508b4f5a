// Several threads script, call and inspect the fake at once, and validate on
// the fake and on their own host tables in parallel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_fixture.h"
#include "kdra_host.h"
#include "recording_io.h"

namespace {

// Four workers with 40 rounds each. The stranger thread also adds 2 requests per round, giving
// 4*40 + 2*40 = 240 requests in the global count.
constexpr int kThreads = 4;
constexpr int kRounds = 40;

std::string key_of(int t) {
    return "thread-" + std::to_string(t) + "-key";
}

std::string url_of(const std::string &key) {
    return std::string(kdra().kdra_base_url()) + "account/info?apikey=" + key;
}

std::string settings_of(const std::string &key, const std::string &id) {
    return "{\"APIKey\":\"" + key + "\",\"ID\":\"" + id + "\"}";
}

class FakeThreads : public fake_selected {};

// Each worker owns one URL built from its own key, so its hit count after round i must be i+1
// whatever the others do. Every fourth round (i % 4 == 3) scripts a transport failure instead of
// an answer.
TEST_F(FakeThreads, ScriptCallAndInspectAtOnce) {
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &failures] {
            const std::string key = key_of(t);
            const std::string url = url_of(key);
            const std::string id = "id-" + std::to_string(t);
            const std::string want = "{\"RuntimeType\":\"Premiumize\",\"ID\":\"" + id + "\"}";
            char out[512];
            for (int i = 0; i < kRounds; ++i) {
                // Alternate answers and failures on this thread's own rule.
                bool fail = i % 4 == 3;
                // With a NULL error the fake scripts "connection refused". Scripting an existing
                // pair replaces that rule's answer and failure in place, so its hit count carries
                // across rounds.
                int rc =
                    fail ? kdra().kdra_fake_fail("GET", url.c_str(), nullptr)
                         : kdra().kdra_fake_set("GET", url.c_str(), 200, R"({"status":"success"})");
                if (rc != 0)
                    ++failures;
                // The hit counts below rest on validate sending exactly one GET to url_of(key).
                rc = kdra().kdra_validate(settings_of(key, id).c_str(), out, sizeof out);
                if (fail) {
                    if (rc != -4 ||
                        std::string(kdra().kdra_last_error()).find("connection refused") ==
                            std::string::npos)
                        ++failures;
                } else if (rc != 0 || want != out || want != kdra().kdra_result_json()) {
                    ++failures;
                }
                // fake_do counts a hit before checking for a scripted failure, so failing rounds
                // count too; after round 39 the count is 40.
                if (kdra().kdra_fake_calls("GET", url.c_str()) != i + 1)
                    ++failures;
                // A URL of another thread's shape, never requested.
                if (kdra().kdra_fake_calls(nullptr, (url + "x").c_str()) != 0)
                    ++failures;
                // The last URL is shared, so it may be another thread's request. Only the base URL
                // prefix is checked.
                const char *last = kdra().kdra_fake_last_url();
                if (std::string(last).rfind(kdra().kdra_base_url(), 0) != 0)
                    ++failures;
            }
        });
    }
    // Grows the rule table while the others look rules up.
    std::thread scripter([&] {
        // Adds up to 300 rules, so the rule array grows past 32, 64, 128 and 256 entries, each
        // growth done under the lock while workers are looking rules up.
        int n = 0;
        while (!done.load() && n < 300) {
            std::string url = "https://scripted.test/" + std::to_string(n++);
            if (kdra().kdra_fake_set(n % 2 ? "GET" : "POST", url.c_str(), 200, "x") != 0)
                ++failures;
            // Every URL here is new, so no POST rule has a body; the call exercises the lookup and
            // the thread-local copy, and its result is ignored.
            kdra().kdra_fake_last_body(url.c_str());
            // With a NULL URL the call answers the global request count.
            kdra().kdra_fake_calls(nullptr, nullptr);
        }
    });
    // Unscripted and bad-key requests from one more thread.
    std::thread stranger([&] {
        for (int i = 0; i < kRounds; ++i) {
            // Any URL containing "apikey=QX-NIL-TOK" makes the fake add a rule that answers the
            // authentication error. The first call creates that rule and later calls hit it.
            if (kdra().kdra_validate(R"({"APIKey":"QX-NIL-TOK"})", nullptr, 0) != -1)
                ++failures;
            // "unknown" matches no rule and holds no bad key, so each call gets the 404 answer and
            // no rule is added. These calls count only in the global total.
            if (kdra().kdra_validate(R"({"APIKey":"unknown"})", nullptr, 0) != -2)
                ++failures;
        }
    });
    for (auto &w : workers)
        w.join();
    stranger.join();
    done = true;
    scripter.join();

    EXPECT_EQ(0, failures.load());
    // The scripter only scripts and inspects and sends no requests, so only workers and stranger
    // count: 160 + 80.
    EXPECT_EQ(kThreads * kRounds + 2 * kRounds, kdra().kdra_fake_calls(nullptr, nullptr));
    // bad_key_rule creates the rule before the hit is counted, so even the first bad-key call
    // counts, giving 40.
    EXPECT_EQ(kRounds, kdra().kdra_fake_calls("GET", url_of("QX-NIL-TOK").c_str()));
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(kRounds, kdra().kdra_fake_calls(nullptr, url_of(key_of(t)).c_str()));
}

// The settings carry no ID, and all 160 calls hit the same rule. Every call must succeed, and
// after sorting, adjacent_find must find no two equal result texts.
TEST_F(FakeThreads, GeneratedIdsOnManyThreads) {
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url_of("K").c_str(), 200, R"({"status":"success"})"));
    std::vector<std::string> ids[kThreads];
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &ids] {
            for (int i = 0; i < kRounds; ++i) {
                if (kdra().kdra_validate(R"({"APIKey":"K"})", nullptr, 0) == 0)
                    ids[t].push_back(kdra().kdra_result_json());
            }
        });
    }
    for (auto &w : workers)
        w.join();
    std::vector<std::string> all;
    for (auto &v : ids) {
        EXPECT_EQ(static_cast<size_t>(kRounds), v.size());
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
}

// Odd rounds go through the thread's own table via kdhnd_get()->validate, and even rounds go
// through the fake slot. Each table therefore sees 20 requests, and the fake's rule for "F" sees 4
// * 20 = 80.
TEST_F(FakeThreads, HostTablesThroughTheSlotBesideTheFake) {
    ASSERT_EQ(0, kdra().kdra_fake_set("GET", url_of("F").c_str(), 200, R"({"status":"success"})"));
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t, &failures] {
            recording_io io(t % 2 == 0);
            io.on("GET", "", 200, R"({"status":"success"})");
            kdra_io table = io.table();
            char out[256];
            for (int i = 0; i < kRounds; ++i) {
                int rc = i % 2
                             ? kdra().kdhnd_get()->validate(&table, R"({"APIKey":"H","ID":"h"})",
                                                            out, sizeof out)
                             : kdra().kdra_validate(R"({"APIKey":"F","ID":"f"})", out, sizeof out);
                const char *want = i % 2 ? R"({"RuntimeType":"Premiumize","ID":"h"})"
                                         : R"({"RuntimeType":"Premiumize","ID":"f"})";
                if (rc != 0 || std::string(want) != out)
                    ++failures;
            }
            // Only the 20 odd rounds reach the thread's own table.
            if (io.requests().size() != kRounds / 2)
                ++failures;
            // Only tables built with true are checked for equal handed-out and freed counts, that
            // is, every answer the table gave back was released.
            if (t % 2 == 0 && io.handed_out() != io.freed())
                ++failures;
        });
    }
    for (auto &w : workers)
        w.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(kThreads * kRounds / 2, kdra().kdra_fake_calls("GET", url_of("F").c_str()));
}

} // namespace
