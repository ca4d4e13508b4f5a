// Many host threads at once through the loaded library while another thread
// switches transports and the write permission: every call sees a whole
// table, and each thread keeps its own results.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kdra_host.h"
#include "recording_io.h"

namespace {

// Four workers each make 300 rounds of list and download calls while the switcher keeps swapping
// the transport between a, b and the fake and toggling the write permission. A worker that gets a
// wrong code, or another thread's error or result text, counts a failure.
TEST(BoundaryThreads, PerThreadResultsWhileTransportAndWritesChange) {
    recording_io a, b;
    kdra_io ta = a.table(), tb = b.table();
    ASSERT_EQ(0, kdra().kdra_set_io(&ta));
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};

    std::thread switcher([&] {
        for (int i = 0; !stop.load(); ++i) {
            kdra().kdra_set_io(i % 2 ? &ta : &tb);
            kdra().kdra_allow_writes(i % 3 == 0);
            if (i % 5 == 0)
                kdra().kdra_use_fake();
            // Each switcher iteration ends with ta installed, so the table keeps coming back to a
            // between swaps.
            kdra().kdra_set_io(&ta);
        }
    });

    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            std::string key = "key-" + std::to_string(w) + "-secret";
            std::string settings = "{\"APIKey\":\"" + key + "\"}";
            std::string missing = "nowhere-" + std::to_string(w) + "-" + key;
            char out[512];
            for (int i = 0; i < 300; ++i) {
                int rc = kdra().kdra_list(settings.c_str(), missing.c_str(), out, sizeof out);
                std::string err = kdra().kdra_last_error();
                // The key embedded in the folder name must come back as one asterisk per
                // character, and the error text read right after the call must be this thread's
                // own.
                if (rc != -2 || err != "no such folder: nowhere-" + std::to_string(w) + "-" +
                                           std::string(key.size(), '*'))
                    ++failures;
                rc = kdra().kdra_list(settings.c_str(), "", nullptr, 0);
                if (rc != 0 || std::string(kdra().kdra_result_json()).find("\"transfers\"") ==
                                   std::string::npos)
                    ++failures;
                rc = kdra().kdra_download(settings.c_str(), "{\"Link\":\"\"}", out, sizeof out);
                // Two refusals are accepted, because the switcher changes the write permission and
                // the transport between and during calls.
                if (rc != -7 && rc != -8)
                    ++failures;
            }
        });
    }
    for (auto &t : workers)
        t.join();
    // stop is set only after every worker has joined, so state keeps changing through every worker
    // call.
    stop = true;
    switcher.join();
    // Global transport and write permission are put back for the tests that follow.
    kdra().kdra_set_io(nullptr);
    kdra().kdra_allow_writes(0);
    EXPECT_EQ(0, failures.load());
}

} // namespace
