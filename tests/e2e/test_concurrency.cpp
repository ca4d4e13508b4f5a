// Several host threads share one kdra_curl context through libkdra, against
// the service double. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

TEST(EndToEndThreads, OperationsShareOneContext) {
    e2e::loopback lb;
    ASSERT_EQ(kdra().kdra_set_io(lb.io()), 0);
    kdra().kdra_allow_writes(1);
    const std::string settings = lb.settings();
    const std::string magnet_link = lb.link("links/torrent-binary");

    constexpr int kThreads = 6;
    constexpr int kRounds = 8;
    std::atomic<int> failures{0};
    std::vector<std::string> first_failure(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                e2e::result r;
                switch ((t + i) % 5) {
                case 0:
                    r = e2e::validate(settings);
                    break;
                case 1:
                    r = e2e::list(settings, "files");
                    break;
                case 2:
                    r = e2e::list(settings, "fD2");
                    break;
                case 3:
                    r = e2e::stream(settings, R"({"id":"F2"})");
                    break;
                default:
                    r = e2e::download(settings, e2e::request_for(magnet_link));
                    break;
                }
                if (r.rc != 0) {
                    if (failures++ == 0)
                        first_failure[t] = r.error;
                }
                // Each thread's last error belongs to that thread alone.
                if (r.rc == 0 && !std::string(kdra().kdra_last_error()).empty())
                    failures++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    std::string why;
    for (const auto &f : first_failure)
        why += f;
    EXPECT_EQ(failures.load(), 0) << why;
    // No more connections than threads: each request found a warm one or
    // opened its own while the others were busy.
    EXPECT_LE(lb.svc().connections(), static_cast<size_t>(kThreads));
    EXPECT_GE(lb.svc().requests().size(), static_cast<size_t>(kThreads * kRounds));

    kdra().kdra_allow_writes(0);
    kdra().kdra_set_io(nullptr);
}

} // namespace
