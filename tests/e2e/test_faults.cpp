// Each fault switch of the double on each endpoint an operation uses, seen
// through libkdra: result code, message, and never the key.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "e2e_support.h"

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
// Without valgrind's header, RUNNING_ON_VALGRIND is 0, so stretched_ms returns its argument
// unchanged and the tests build without valgrind installed.
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

using e2e::loopback;
using e2e::result;

// A wall-clock limit, stretched under valgrind, where the first request of a
// transport context alone takes seconds.
long stretched_ms(long ms) {
    // Under valgrind the limit is multiplied by 20, so 500 ms becomes 10000 ms. Otherwise the
    // value is returned as given.
    return RUNNING_ON_VALGRIND ? 20 * ms : ms;
}

// One operation and the endpoint whose fault it meets.
struct operation {
    // The path without the API prefix. set_fault is keyed by it, and every expected error message
    // begins with it, e.g. "transfer/create".
    const char *endpoint;
    // The HTTP verb. It is used only to build the expected head of the transport failure line in
    // DroppedConnectionIsATransportFailure.
    const char *method;
    // Runs the operation against the loopback and returns its result. Each call reads fresh
    // settings from the loopback.
    std::function<result(loopback &)> run;
};

// Rebuilt on each call, so every test walks the same seven operations in the same order.
// item/details is reached through stream with a bare id, because an entry that already carries a
// locator is answered without any request.
std::vector<operation> operations() {
    return {
        {"account/info", "GET", [](loopback &lb) { return e2e::validate(lb.settings()); }},
        {"transfer/list", "POST",
         [](loopback &lb) { return e2e::list(lb.settings(), "transfers"); }},
        {"item/listall", "GET", [](loopback &lb) { return e2e::list(lb.settings(), "files"); }},
        {"folder/list", "GET", [](loopback &lb) { return e2e::list(lb.settings(), "fD1"); }},
        {"item/details", "GET",
         [](loopback &lb) { return e2e::stream(lb.settings(), R"({"id":"F1"})"); }},
        {"transfer/create", "POST",
         [](loopback &lb) {
             return e2e::download(lb.settings(), e2e::request_for(e2e::kRareMagnet));
         }},
        {"transfer/delete", "POST",
         [](loopback &lb) {
             // The rare magnet has no instant file. Only with KeepInstantOnly does such a download
             // go on to transfer/delete, so this row is the only one that meets a fault set on
             // that endpoint.
             return e2e::download(lb.settings(),
                                  e2e::request_for(e2e::kRareMagnet, R"("KeepInstantOnly":true)"));
         }},
    };
}

// Every test in this fixture resets the double before each case. This stops a fault or recorded
// request from one row from leaking into the next.
class Faults : public e2e::installed_loopback {
  protected:
    // Both fields are searched, because a failing result carries its message twice: once in error
    // and once wrapped in out.
    void expect_no_key(const result &r) {
        EXPECT_EQ(r.error.find(lb.key()), std::string::npos) << r.error;
        EXPECT_EQ(r.out.find(lb.key()), std::string::npos) << r.out;
    }
};

// The status table covers each endpoint. 401 and 403 give -1, 404 gives -2, 429 gives -3, and 500
// and 503 give -4. Any other status, shown here by 418, gives -5.
TEST_F(Faults, StatusSwitchMapsToResultCodes) {
    struct row {
        int status;
        int32_t rc;
    } rows[] = {{401, -1}, {403, -1}, {404, -2}, {429, -3}, {500, -4}, {503, -4}, {418, -5}};
    for (const operation &op : operations()) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(op.endpoint) + " " + std::to_string(r.status));
            lb.svc().reset();
            // The fault fields are, in order: HTTP status, delay in ms, malformed body, dropped
            // connection, and a count. Only the status is set here.
            lb.svc().set_fault(op.endpoint, {r.status, 0, false, false, 0});
            result res = op.run(lb);
            EXPECT_EQ(res.rc, r.rc);
            // The message names the endpoint and the status but quotes nothing of the body, e.g.
            // "item/details answered HTTP 429".
            EXPECT_EQ(res.error,
                      std::string(op.endpoint) + " answered HTTP " + std::to_string(r.status));
            // out must be exactly the error wrapped as {"error":"..."}. These messages contain no
            // quotes, so nothing needs escaping.
            EXPECT_EQ(res.out, R"({"error":")" + res.error + "\"}");
            expect_no_key(res);
        }
    }
}

// Each documented code, answered by the double as the service answers it
// (HTTP 200 and an error envelope; a crash with HTTP 500), on each endpoint.
TEST_F(Faults, DocumentedCodesMapToResultCodes) {
    struct row {
        const char *code;
        int32_t rc;
    } rows[] = {
        {"authentication_failed", -1},  {"not_found", -2},
        {"rate_limit_reached", -3},     {"account_limit_reached", -3},
        {"service_limit_reached", -3},  {"transient_error", -4},
        {"link_generation_failed", -4}, {"service_down", -4},
        {"semi_permanent_error", -5},   {"service_unsupported", -5},
        {"permission_denied", -5},      {"invalid_request", -5},
        {"permanent_error", -5},        {"unknown_error", -4},
    };
    // The table's codes are put in a set and compared with the double's documented list. The test
    // then fails if a documented code has no row here, or if a row names a code the double does
    // not document.
    std::set<std::string> covered;
    for (const row &r : rows)
        covered.insert(r.code);
    const std::vector<std::string> codes = kdra_double::documented_codes();
    EXPECT_EQ(covered, std::set<std::string>(codes.begin(), codes.end()));

    for (const operation &op : operations()) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(op.endpoint) + " " + r.code);
            lb.svc().reset();
            // Status 0 with a code makes the double answer HTTP 200 with an error envelope
            // carrying that code. unknown_error is the exception: it is answered as a crash with
            // HTTP 500.
            lb.svc().set_fault(op.endpoint, kdra_double::fault(0, 0, false, false, 0, r.code));
            result res = op.run(lb);
            const std::string endpoint = op.endpoint;
            // unknown_error arrives as a plain 500 and no envelope, so the status mapping applies.
            // The result is -4 and the "answered HTTP 500" line, not a "Premiumize error" line.
            if (std::string(r.code) == "unknown_error") {
                EXPECT_EQ(res.rc, -4);
                EXPECT_EQ(res.error, endpoint + " answered HTTP 500");
            } else {
                // The creation answer's reader keeps no code of its own.
                EXPECT_EQ(res.rc, endpoint == "transfer/create" ? -5 : r.rc);
                // rfind with position 0 is a prefix test. The double's message text after the
                // final colon and space is not pinned here.
                EXPECT_EQ(res.error.rfind(endpoint + ": Premiumize error " + r.code + ": ", 0), 0u)
                    << res.error;
            }
            expect_no_key(res);
        }
    }
}

// With KeepInstantOnly, the transfer goes only when the lookup said for sure
// that nothing is instant; when availability is unknown, it stays.
TEST_F(Faults, KeepInstantOnlyRemovesOnlyOnADefiniteNo) {
    const std::string plain =
        R"({"status":"success","id":"N1","name":"Show.S01","type":"torrent"})";
    using kdra_double::fault;
    // removed says whether a failed lookup counts as a definite no. An answer, a 404, not_found
    // and authentication_failed count. A dropped connection, 429, 503, a crash, rate_limit_reached
    // and transient_error leave availability unknown, so the transfer stays.
    struct row {
        const char *what;
        fault f;
        bool removed;
    } rows[] = {
        {"answered, no such episode", fault(), true},
        {"HTTP 404", fault(404), true},
        {"not_found", fault(0, 0, false, false, 0, "not_found"), true},
        {"authentication_failed", fault(0, 0, false, false, 0, "authentication_failed"), true},
        {"connection dropped", fault(0, 0, false, true), false},
        {"HTTP 429", fault(429), false},
        {"HTTP 503", fault(503), false},
        {"crash", fault(0, 0, false, false, 0, "unknown_error"), false},
        {"rate_limit_reached", fault(0, 0, false, false, 0, "rate_limit_reached"), false},
        {"transient_error", fault(0, 0, false, false, 0, "transient_error"), false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        lb.svc().reset();
        // The fault is on transfer/directdl, the instant lookup, so the transfer is still created
        // in every row. Only its removal varies.
        lb.svc().set_fault("transfer/directdl", r.f);
        // Episode 3 is not in the cached season: an answer without an
        // instant file.
        result res = e2e::download(
            lb.settings(),
            e2e::request_for(e2e::kShowMagnet,
                             R"("KeepInstantOnly":true,"FullSeason":true,"Season":1,"Episode":3)"));
        EXPECT_EQ(res.rc, 0) << res.error;
        EXPECT_EQ(res.out, plain);
        // The fixture holds two transfers and the download adds one. That leaves 3 when the
        // transfer is kept, and 2 after exactly one delete request.
        EXPECT_EQ(e2e::seen(lb.svc(), "/api/transfer/delete").size(), r.removed ? 1u : 0u);
        EXPECT_EQ(lb.svc().transfers().size(), r.removed ? 2u : 3u);
    }
}

// A body that is not a JSON object gives -5 on every endpoint. The message names the endpoint
// without quoting the body.
TEST_F(Faults, MalformedBodyIsAnUnusableAnswer) {
    for (const operation &op : operations()) {
        SCOPED_TRACE(op.endpoint);
        lb.svc().reset();
        lb.svc().set_fault(op.endpoint, {0, 0, true, false, 0});
        result res = op.run(lb);
        EXPECT_EQ(res.rc, -5);
        EXPECT_EQ(res.error, std::string(op.endpoint) + ": response is not a JSON object");
        expect_no_key(res);
    }
}

// A connection closed mid-answer gives -4 on every endpoint. The key stays out of the message.
TEST_F(Faults, DroppedConnectionIsATransportFailure) {
    for (const operation &op : operations()) {
        SCOPED_TRACE(op.endpoint);
        lb.svc().reset();
        lb.svc().set_fault(op.endpoint, {0, 0, false, true, 0});
        result res = op.run(lb);
        EXPECT_EQ(res.rc, -4);
        // "<method> <masked URL>: <transport line>"; the URL is kdra's own.
        const std::string head =
            std::string(op.method) + " " + kdra().kdra_base_url() + op.endpoint + "?apikey=";
        EXPECT_EQ(res.error.rfind(head, 0), 0u) << res.error;
        // Only this fragment of the transport line is checked, not its full wording.
        EXPECT_NE(res.error.find("remaining to read"), std::string::npos) << res.error;
        expect_no_key(res);
    }
}

// Whether transfer/directdl answers 500, sends a malformed body or drops the connection, the
// download still returns rc 0. Its output is the creation answer alone, with no Instant fields.
TEST_F(Faults, InstantLookupFailuresOnlyLoseTheInstantFile) {
    const std::string plain =
        R"({"status":"success","id":"N1","name":"Show.S01","type":"torrent"})";
    const kdra_double::fault faults[] = {
        {500, 0, false, false, 0}, {0, 0, true, false, 0}, {0, 0, false, true, 0}};
    for (const kdra_double::fault &f : faults) {
        lb.svc().reset();
        lb.svc().set_fault("transfer/directdl", f);
        result res = e2e::download(lb.settings(), e2e::request_for(e2e::kShowMagnet));
        EXPECT_EQ(res.rc, 0) << res.error;
        EXPECT_EQ(res.out, plain);
    }
}

TEST_F(Faults, LinkFetchIsTriedTwice) {
    // One dropped fetch: the second one brings the torrent.
    lb.svc().set_fault("links/torrent-text", {0, 0, false, true, 1});
    result once = e2e::download(lb.settings(), e2e::request_for(lb.link("links/torrent-text")));
    EXPECT_EQ(once.rc, 0) << once.error;
    // The link was fetched twice but the creation was sent once, so the retry does not repeat the
    // upload.
    EXPECT_EQ(e2e::seen(lb.svc(), "/links/torrent-text").size(), 2u);
    EXPECT_EQ(e2e::seen(lb.svc(), "/api/transfer/create").size(), 1u);

    // Both dropped: the second failure is the answer.
    lb.svc().reset();
    lb.svc().set_fault("links/torrent-text", {0, 0, false, true, 0});
    result twice = e2e::download(lb.settings(), e2e::request_for(lb.link("links/torrent-text")));
    // When both fetches drop, the result is -4. The message begins with the link's own URL, and no
    // creation request is sent.
    EXPECT_EQ(twice.rc, -4);
    EXPECT_EQ(twice.error.rfind("GET " + lb.link("links/torrent-text") + ": ", 0), 0u)
        << twice.error;
    EXPECT_TRUE(e2e::seen(lb.svc(), "/api/transfer/create").empty());

    // A link answering an error page instead of its magnet line is fetched
    // twice and then refused.
    lb.svc().reset();
    // A 404 from the link does not end as -2. It ends as -5 with the not-a-magnet message, after
    // the same two fetches as a dropped link.
    lb.svc().set_fault("links/magnet", {404, 0, false, false, 0});
    result status = e2e::download(lb.settings(), e2e::request_for(lb.link("links/magnet")));
    EXPECT_EQ(status.rc, -5);
    EXPECT_EQ(e2e::seen(lb.svc(), "/links/magnet").size(), 2u);
    EXPECT_EQ(status.error, "Link is not a magnet, a redirect-to-magnet or a torrent file");
}

// This test builds its own loopback instead of using the fixture, so the timeout is set before the
// transport context exists. Because it installs the loopback's io itself, it must clear it with
// kdra_set_io(nullptr) before returning.
TEST(SlowFaults, DelayBeyondTheTimeoutIsATransportFailure) {
    kdra_curl_options o = loopback::defaults();
    // 500 ms, or 10000 ms under valgrind.
    o.timeout_ms = stretched_ms(500);
    loopback lb(o);
    ASSERT_EQ(kdra().kdra_set_io(lb.io()), 0);
    // Within the timeout a delay changes nothing.
    lb.svc().set_fault("account/info", {0, 20, false, false, 0});
    result within = e2e::validate(lb.settings());
    EXPECT_EQ(within.rc, 0) << within.error;

    // Ends early when the double stops.
    lb.svc().set_fault("account/info", {0, static_cast<int>(4 * o.timeout_ms), false, false, 0});
    result res = e2e::validate(lb.settings());
    EXPECT_EQ(res.rc, -4);
    EXPECT_NE(res.error.find("timed out"), std::string::npos) << res.error;
    // A timeout message must not carry the key either.
    EXPECT_EQ(res.error.find(lb.key()), std::string::npos);
    kdra().kdra_set_io(nullptr);
}

TEST(KeyNeverShown, NotEvenWithBearerOff) {
    // With the key in the query, every message still comes out masked.
    kdra_curl_options o = loopback::defaults();
    // By default the key goes in a Bearer header, as ValidateProvesTheKey sees. Turning this off
    // puts the key in the URL, where any message quoting the URL would expose it unless masked.
    o.bearer_auth = 0;
    loopback lb(o);
    ASSERT_EQ(kdra().kdra_set_io(lb.io()), 0);
    // Writes must be allowed, or a download returns -7 before any request (see DownloadRefusals),
    // and the create and delete faults would never be met. The setting is put back to 0 at the
    // end.
    kdra().kdra_allow_writes(1);
    for (const operation &op : operations()) {
        // A dropped connection, HTTP 500 and a malformed body each make every operation fail, so
        // rc is never 0 here.
        for (kdra_double::fault f :
             {kdra_double::fault{0, 0, false, true, 0}, kdra_double::fault{500, 0, false, false, 0},
              kdra_double::fault{0, 0, true, false, 0}}) {
            SCOPED_TRACE(op.endpoint);
            lb.svc().reset();
            lb.svc().set_fault(op.endpoint, f);
            result res = op.run(lb);
            EXPECT_NE(res.rc, 0);
            EXPECT_EQ(res.error.find(lb.key()), std::string::npos) << res.error;
            EXPECT_EQ(res.out.find(lb.key()), std::string::npos) << res.out;
        }
    }
    kdra().kdra_allow_writes(0);
    kdra().kdra_set_io(nullptr);
}

} // namespace
