// The out-of-memory loop through the exported functions, checked strictly:
// allocation N = 1, 2, ... is made to fail (once, and from N on) until the
// call completes untouched. Every outcome must be either the untouched answer
// or a documented failure: its code, a non-empty message, the error JSON of
// that message in the caller's buffer, the same message from
// kdra_last_error, an empty kdra_result_json, and no transport text kept.
// A transfer that was already added is named in the failure. Leaks are
// checked by the sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "kdra/kdra.h"
#include "recording_io.h"
#include "text_forms.h"

namespace {

const std::string api = "https://www.premiumize.me/api/";
const std::string q = "?apikey=KEY-oom-1";
const char *const settings = "{\"APIKey\":\"KEY-oom-1\",\"ID\":\"account-1\"}";
const char *const settings_no_id = "{\"APIKey\":\"KEY-oom-1\"}";
const std::string magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";
const std::string created =
    "{\"status\":\"success\",\"id\":\"T1\",\"name\":\"n\",\"type\":\"torrent\"}";
const std::string instant_rows =
    "{\"status\":\"success\",\"content\":[{\"path\":\"S/Show.S01E02.mkv\",\"link\":\"L2\","
    "\"size\":5},{\"path\":\"S/Show.S01E01.mkv\",\"link\":\"L1\",\"size\":9}]}";
const std::string no_rows = "{\"status\":\"success\",\"content\":[]}";

// Counts allocations and fails the chosen ones.
std::atomic<long> g_seen{0};
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_fail_on{false}; // fail every allocation from g_fail_at on
std::atomic<long> g_failed{0};      // allocations made to fail, over the whole run
std::atomic<long> g_requests_at_first_failure{-1};
recording_io *g_io = nullptr;

bool fail_chosen() {
    long n = ++g_seen;
    bool fail = g_fail_on ? n >= g_fail_at : n == g_fail_at;
    if (fail) {
        ++g_failed;
        if (g_requests_at_first_failure < 0 && g_io)
            g_requests_at_first_failure = static_cast<long>(g_io->requests().size());
    }
    return fail;
}

struct outcome {
    int32_t rc;
    bool had_buffer;
    std::string out;
    std::string error;
    std::string result;
};

// What a call through the exports reports, with or without a buffer.
outcome call_export(const std::function<int32_t(char *, int32_t)> &call, bool with_buffer) {
    outcome o{};
    o.had_buffer = with_buffer;
    if (with_buffer) {
        std::vector<char> out(2048, 'z');
        out.back() = '\0';
        o.rc = call(out.data(), static_cast<int32_t>(out.size()));
        o.out = out.data();
    } else {
        o.rc = call(nullptr, 0);
    }
    o.error = kdra_last_error();
    o.result = kdra_result_json();
    return o;
}

enum class where { host, fake };

struct scenario {
    const char *name;
    where transport;
    std::function<void(recording_io &)> script; // host table rules, or fake rules
    std::function<int32_t(char *, int32_t)> call;
    // Failures this path may also report besides "out of memory" (-5):
    // (code, regular expression over the whole message).
    std::vector<std::pair<int32_t, std::string>> also = {};
    // The transfer/create request adds transfer T1.
    bool adds_transfer = false;
    // Another answer a success may give: a request the fake fails for lack
    // of memory is a failed request, and some requests may fail.
    std::string also_answer = "";
    // Written straight into the caller's buffer, the path needs no memory.
    bool none_with_buffer = false;
};

void PrintTo(const scenario &s, std::ostream *os) {
    *os << s.name;
}

// Messages that the parsers and the exchange keep for an allocation failure.
const std::vector<std::pair<int32_t, std::string>> fixed_failures = {
    {-5, "out of memory"},
    {-4, "out of memory"}, // the answer copy of the exchange
    {-8, "settings are not a JSON object"},
    {-8, "entry is not a JSON object"},
    {-8, "config is not a JSON object"},
    {-5, "[a-z/]+: response is not a JSON object"},
};

// A failure inside the fake itself is a transport failure; a URL whose
// masked copy could not be built is shown as far as it was built.
const std::string any_request = "(GET|POST) \\S*: (out of memory|transport failure)";

void set_fake(const std::string &method, const std::string &url, int32_t status,
              const std::string &body) {
    ASSERT_EQ(0, kdra_fake_set(method.c_str(), url.c_str(), status, body.c_str()));
}

int32_t download(const std::string &request, char *out, int32_t cap) {
    return kdra_download(settings, request.c_str(), out, cap);
}

void script_download(recording_io &io, const std::string &directdl) {
    io.on("POST", api + "transfer/create" + q, 200, created);
    io.on("POST", api + "transfer/directdl" + q, 200, directdl);
    io.on("POST", api + "transfer/delete" + q, 200, "{\"status\":\"success\"}");
}

const std::string season_request =
    "{\"Link\":\"" + magnet + "\",\"FullSeason\":true,\"Season\":1,\"Episode\":2}";

std::vector<scenario> scenarios() {
    return {
        {"validate_with_id", where::host,
         [](recording_io &io) {
             io.on("GET", api + "account/info" + q, 200, "{\"status\":\"success\"}");
         },
         [](char *o, int32_t c) { return kdra_validate(settings, o, c); }},
        {"validate_without_id", where::host,
         [](recording_io &io) {
             io.on("GET", api + "account/info" + q, 200, "{\"status\":\"success\"}");
         },
         [](char *o, int32_t c) { return kdra_validate(settings_no_id, o, c); }},
        {"list_root",
         where::host,
         [](recording_io &) {},
         [](char *o, int32_t c) { return kdra_list(settings, "", o, c); },
         {},
         false,
         "",
         true},
        {"list_transfers", where::host,
         [](recording_io &io) {
             io.on("POST", api + "transfer/list" + q, 200,
                   "{\"status\":\"success\",\"transfers\":[{\"folder_id\":\"A\",\"name\":"
                   "\"n\\\"1\"},{\"folder_id\":\"B\",\"name\":\"m\"}]}");
         },
         [](char *o, int32_t c) { return kdra_list(settings, "transfers", o, c); }},
        {"list_files", where::host,
         [](recording_io &io) {
             io.on("GET", api + "item/listall" + q, 200,
                   "{\"status\":\"success\",\"files\":[{\"id\":\"Q7\",\"path\":\"M/a.mkv\","
                   "\"size\":10},{\"id\":\"Q8\",\"name\":\"b\"}]}");
         },
         [](char *o, int32_t c) { return kdra_list(settings, "files", o, c); }},
        {"list_folder", where::host,
         [](recording_io &io) {
             io.on("GET", api + "folder/list" + q + "&includebreadcrumbs=true&id=Ab3", 200,
                   "{\"status\":\"success\",\"content\":[{\"id\":\"D1\",\"name\":\"S\",\"type\":"
                   "\"folder\"},{\"id\":\"F1\",\"name\":\"e.mkv\",\"link\":\"https://c/e\"}]}");
         },
         [](char *o, int32_t c) { return kdra_list(settings, "fAb3", o, c); }},
        {"stream_direct_link",
         where::host,
         [](recording_io &) {},
         [](char *o, int32_t c) {
             return kdra_stream_url(settings, "{\"link\":\"https://c/a.mkv\"}", o, c);
         },
         {},
         false,
         "",
         true},
        {"stream_locator", where::host,
         [](recording_io &io) {
             io.on("GET", api + "item/details" + q + "&id=Q7", 200,
                   "{\"status\":\"success\",\"link\":\"https://c/a\",\"name\":\"a\",\"size\":3}");
         },
         [](char *o, int32_t c) {
             return kdra_stream_url(settings, "{\"locator\":\"fQ7\"}", o, c);
         }},
        {"stream_item_id", where::host,
         [](recording_io &io) {
             io.on("GET", api + "item/details" + q + "&id=Q7", 200,
                   "{\"status\":\"success\",\"link\":\"https://c/a\",\"name\":\"a\",\"size\":3}");
         },
         [](char *o, int32_t c) {
             return kdra_stream_url(settings, "{\"item_id\":\"Q7\"}", o, c);
         }},
        {"download_magnet_instant",
         where::host,
         [](recording_io &io) { script_download(io, instant_rows); },
         [](char *o, int32_t c) { return download(season_request, o, c); },
         {},
         true},
        {"download_magnet_not_instant",
         where::host,
         [](recording_io &io) { script_download(io, no_rows); },
         [](char *o, int32_t c) { return download("{\"Link\":\"" + magnet + "\"}", o, c); },
         {},
         true},
        {"download_link_answering_magnet_removed",
         where::host,
         [](recording_io &io) {
             io.on("GET", "http://links/m", 200, magnet + "\r\nmore");
             script_download(io, no_rows);
         },
         [](char *o, int32_t c) {
             return download("{\"Link\":\"http://links/m\",\"KeepInstantOnly\":true}", o, c);
         },
         // Removal asked for but its answer not read: the transfer may stay.
         {{-5, "out of memory after adding transfer T1"}},
         true},
        {"download_torrent_file",
         where::host,
         [](recording_io &io) {
             io.on("GET", "http://links/t", 200, "d8:announce3:url4:infod4:name1:xee");
             script_download(io, "{\"status\":\"success\",\"content\":[{\"path\":\"x\",\"link\":"
                                 "\"L\",\"size\":1}]}");
         },
         [](char *o, int32_t c) { return download("{\"Link\":\"http://links/t\"}", o, c); },
         {},
         true},
        {"download_link_neither", where::host,
         [](recording_io &io) { io.on("GET", "http://links/x", 200, "hello"); },
         [](char *o, int32_t c) { return download("{\"Link\":\"http://links/x\"}", o, c); }},
        {"download_refused", where::host,
         [](recording_io &io) {
             io.on("POST", api + "transfer/create" + q, 200,
                   "{\"status\":\"error\",\"message\":\"You have reached your limit\"}");
         },
         [](char *o, int32_t c) { return download("{\"Link\":\"" + magnet + "\"}", o, c); }},
        {"error_transport",
         where::host,
         [](recording_io &io) {
             scripted_answer a;
             a.url = api + "account/info" + q;
             a.rc = 7;
             a.has_answer = false;
             a.has_error = true;
             a.error = "connection refused by proxy";
             io.add(a);
         },
         [](char *o, int32_t c) { return kdra_validate(settings, o, c); },
         {{-4, "GET \\S*: (connection refused by proxy|transport failure)"}}},
        {"error_http_500", where::host,
         [](recording_io &io) { io.on("GET", api + "item/listall" + q, 500, "oops"); },
         [](char *o, int32_t c) { return kdra_list(settings, "files", o, c); }},
        {"error_envelope", where::host,
         [](recording_io &io) {
             io.on("GET", api + "folder/list" + q + "&includebreadcrumbs=true&id=Ab3", 200,
                   "{\"status\":\"error\",\"message\":\"Folder not found\"}");
         },
         [](char *o, int32_t c) { return kdra_list(settings, "fAb3", o, c); }},
        {"fake_validate",
         where::fake,
         [](recording_io &) {
             set_fake("GET", api + "account/info" + q, 200, "{\"status\":\"success\"}");
         },
         [](char *o, int32_t c) { return kdra_validate(settings, o, c); },
         {{-4, any_request}}},
        {"fake_download",
         where::fake,
         [](recording_io &) {
             set_fake("POST", api + "transfer/create" + q, 200, created);
             set_fake("POST", api + "transfer/directdl" + q, 200, instant_rows);
         },
         [](char *o, int32_t c) { return download(season_request, o, c); },
         {{-4, any_request}, {-5, "out of memory after adding transfer T1"}},
         false,
         // The instant lookup failed: nothing is instant.
         created},
        {"fake_transport_failure",
         where::fake,
         [](recording_io &) {
             ASSERT_EQ(0, kdra_fake_fail("GET", (api + "account/info" + q).c_str(), nullptr));
         },
         [](char *o, int32_t c) { return kdra_validate(settings, o, c); },
         {{-4, "(GET|POST) \\S*: (connection refused|out of memory|transport failure)"}}},
    };
}

// Where the call stood with the transfer when its first allocation failed.
enum class transfer { none, unread, added };

// The failure is one the path may report, strictly.
void expect_documented_failure(const scenario &s, const outcome &baseline, const outcome &o,
                               transfer t) {
    EXPECT_NE(0, o.rc);
    EXPECT_NE(-9, o.rc) << "a failure never becomes -9";
    EXPECT_FALSE(o.error.empty()) << "code " << o.rc << " with an empty message";
    if (o.had_buffer) {
        EXPECT_EQ("{\"error\":" + json_quoted(o.error) + "}", o.out.substr(0, 200))
            << "the caller's buffer must hold the error JSON of kdra_last_error";
    }
    EXPECT_EQ("", o.result) << "no result after a failure";

    if (t == transfer::added) {
        // The caller must learn the transfer's id to find or remove it.
        EXPECT_EQ(-5, o.rc);
        EXPECT_NE(std::string::npos, o.error.find("transfer T1"))
            << "failure after the transfer was added does not name it: " << o.error;
        return;
    }
    if (baseline.rc != 0 && o.rc == baseline.rc && o.error == baseline.error)
        return;
    std::vector<std::pair<int32_t, std::string>> accepted = fixed_failures;
    accepted.insert(accepted.end(), s.also.begin(), s.also.end());
    for (const auto &[code, pattern] : accepted)
        if (o.rc == code && std::regex_match(o.error, std::regex(pattern)))
            return;
    ADD_FAILURE() << "undocumented failure " << o.rc << " \"" << o.error << "\"";
}

void expect_same(const outcome &baseline, const outcome &o, const char *what) {
    static const std::regex generated_id(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-9[0-9a-f]{3}-[0-9a-f]{12}");
    auto norm = [](const std::string &s) { return std::regex_replace(s, generated_id, "<id>"); };
    EXPECT_EQ(baseline.rc, o.rc) << what;
    EXPECT_EQ(norm(baseline.out), norm(o.out)) << what;
    EXPECT_EQ(baseline.error, o.error) << what;
    EXPECT_EQ(norm(baseline.result), norm(o.result)) << what;
}

struct ExportsOutOfMemory : ::testing::TestWithParam<scenario> {
    recording_io io;
    kdra_io table = io.table();

    void SetUp() override {
        kdra_fake_reset();
        kdra_allow_writes(1);
        if (GetParam().transport == where::host) {
            ASSERT_EQ(0, kdra_set_io(&table));
        } else {
            ASSERT_EQ(0, kdra_use_fake());
        }
        GetParam().script(io);
        g_io = &io;
    }
    void TearDown() override {
        kdra_alloc_set_hook(nullptr);
        g_io = nullptr;
        kdra_set_io(nullptr);
        kdra_allow_writes(0);
        kdra_fake_reset();
        EXPECT_EQ(io.handed_out(), io.freed()) << "transport texts not released exactly once";
    }

    // Whether transfer T1 was added (and not removed again) before the first
    // failed allocation of a call whose requests start at index first; unread
    // while the failure hit the copy or the parse of the creation answer,
    // before the library could know the id.
    transfer transfer_state(size_t first) {
        long upto = g_requests_at_first_failure;
        if (!GetParam().adds_transfer || upto < 0)
            return transfer::none;
        auto reqs = io.requests();
        transfer t = transfer::none;
        for (size_t i = first; i < reqs.size() && static_cast<long>(i) < upto; ++i) {
            if (reqs[i].url.find("transfer/create") != std::string::npos)
                t = transfer::unread;
            else if (reqs[i].url.find("transfer/delete") != std::string::npos)
                t = transfer::none;
            else if (t == transfer::unread)
                t = transfer::added;
        }
        return t;
    }
};

TEST_P(ExportsOutOfMemory, EveryAllocationFailureIsDocumented) {
    const scenario &s = GetParam();
    for (bool with_buffer : {true, false}) {
        for (bool from_n_on : {false, true}) {
            SCOPED_TRACE(std::string(with_buffer ? "buffer" : "no buffer") +
                         (from_n_on ? ", every allocation from N on" : ", allocation N only"));
            kdra_alloc_set_hook(nullptr);
            const outcome baseline = call_export(s.call, with_buffer);
            if (baseline.rc != 0) {
                EXPECT_FALSE(baseline.error.empty());
            }

            // One reported fault per mode is enough to read.
            auto failures = [] {
                return ::testing::UnitTest::GetInstance()
                    ->current_test_info()
                    ->result()
                    ->total_part_count();
            };
            const int failures_before = failures();
            kdra_alloc_set_hook(fail_chosen);
            long n = 1;
            for (;; ++n) {
                size_t first = io.requests().size();
                g_seen = 0;
                g_fail_at = n;
                g_fail_on = from_n_on;
                g_requests_at_first_failure = -1;
                outcome o = call_export(s.call, with_buffer);
                bool injected = g_seen >= n;
                SCOPED_TRACE("allocation " + std::to_string(n));
                if (!injected) {
                    expect_same(baseline, o, "a call with no failed allocation is untouched");
                    break;
                }
                transfer t = transfer_state(first);
                // Read but not yet answered: the id is known once the answer
                // is parsed, and from then on a failure must name it.
                if (t == transfer::unread && o.rc != 0 &&
                    !(o.rc == -4 && o.error == "out of memory") &&
                    o.error != "transfer/create: response is not a JSON object")
                    t = transfer::added;
                if (o.rc == 0 && !s.also_answer.empty() && o.result == s.also_answer)
                    EXPECT_EQ(with_buffer ? s.also_answer : "", o.out);
                else if (o.rc == 0 || (baseline.rc != 0 && o.rc == baseline.rc &&
                                       o.error == baseline.error && t != transfer::added))
                    expect_same(baseline, o, "the failed block was not needed");
                else
                    expect_documented_failure(s, baseline, o, t);
                if (failures() != failures_before)
                    break;
                ASSERT_LT(n, 100000) << "no end to the allocations";
            }
            kdra_alloc_set_hook(nullptr);
            if (failures() == failures_before && !(with_buffer && s.none_with_buffer)) {
                EXPECT_GT(n, 1) << "the path allocates nothing";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, ExportsOutOfMemory, ::testing::ValuesIn(scenarios()),
                         [](const auto &info) { return std::string(info.param.name); });

// The fake's controls and inspection functions with each allocation failing:
// -9 leaves the script as it was, and the inspection texts are either whole
// or empty.
TEST(FakeControlsOutOfMemory, FailedScriptingLeavesTheScriptAsItWas) {
    const std::string url = api + "account/info" + q;
    for (int control = 0; control < 2; ++control) {
        for (long n = 1;; ++n) {
            kdra_fake_reset();
            ASSERT_EQ(0, kdra_use_fake());
            g_seen = 0;
            g_fail_at = n;
            g_fail_on = false;
            kdra_alloc_set_hook(fail_chosen);
            int32_t rc = control == 0
                             ? kdra_fake_set("GET", url.c_str(), 200, "{\"status\":\"success\"}")
                             : kdra_fake_fail("GET", url.c_str(), "refused here");
            bool injected = g_seen >= n;
            kdra_alloc_set_hook(nullptr);
            SCOPED_TRACE("control " + std::to_string(control) + ", allocation " +
                         std::to_string(n));
            char out[512];
            int32_t v = kdra_validate(settings, out, sizeof out);
            if (rc == 0) {
                EXPECT_EQ(control == 0 ? 0 : -4, v) << out;
            } else {
                EXPECT_EQ(-9, rc);
                // Unscripted (404), or a rule left without its answer.
                EXPECT_TRUE(v == -2 ||
                            (v == -4 && std::string(kdra_last_error()).find("out of memory") !=
                                            std::string::npos))
                    << v << " " << out;
            }
            if (!injected) {
                EXPECT_EQ(0, rc);
                break;
            }
            ASSERT_LT(n, 1000);
        }
    }

    // Something to inspect: one POST with a body through the fake.
    kdra_fake_reset();
    ASSERT_EQ(0, kdra_use_fake());
    kdra_allow_writes(1);
    const std::string create = api + "transfer/create" + q;
    ASSERT_EQ(0, kdra_fake_set("POST", create.c_str(), 200, "{\"status\":\"error\"}"));
    char out[512];
    ASSERT_EQ(-5,
              kdra_download(settings, ("{\"Link\":\"" + magnet + "\"}").c_str(), out, sizeof out));
    kdra_allow_writes(0);
    const std::string last_url = kdra_fake_last_url();
    const std::string last_body = kdra_fake_last_body(create.c_str());
    ASSERT_EQ(create, last_url);
    ASSERT_NE("", last_body);
    for (long n = 1;; ++n) {
        g_seen = 0;
        g_fail_at = n;
        g_fail_on = false;
        kdra_alloc_set_hook(fail_chosen);
        std::string u = kdra_fake_last_url();
        int32_t calls = kdra_fake_calls(nullptr, nullptr);
        std::string b = kdra_fake_last_body(create.c_str());
        bool injected = g_seen >= n;
        kdra_alloc_set_hook(nullptr);
        SCOPED_TRACE("allocation " + std::to_string(n));
        EXPECT_TRUE(u.empty() || u == last_url) << u;
        EXPECT_EQ(1, calls);
        EXPECT_TRUE(b.empty() || b == last_body) << b;
        if (!injected)
            break;
        ASSERT_LT(n, 1000);
    }
    kdra_fake_reset();
    kdra_set_io(nullptr);
}

// Figures for the closing note: how many allocation failures the loops
// injected over the whole run of this file.
struct FailureCount : ::testing::Environment {
    void TearDown() override {
        std::printf("[ out of memory ] %ld allocation failures injected through the exports\n",
                    g_failed.load());
    }
};
const auto *const count_env = ::testing::AddGlobalTestEnvironment(new FailureCount);

} // namespace
