// The double itself: answers shaped as the service documents them, its fault
// switches, and the bounds that make it safe on a shared machine.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "e2e_support.h"
#include "raw_http.h"
#include "text.h"

namespace {

using e2e::answer;
using e2e::loopback;

// Content type for every form POST in these tests.
const char *const kForm = "application/x-www-form-urlencoded";

// Each test gets a fresh double and transport. Members initialize in declaration order, so lb must
// stay declared before io and root, which read from it.
class Double : public ::testing::Test {
  protected:
    loopback lb;
    const kdra_io *io = lb.io();
    const std::string root = lb.svc().root();
};

TEST_F(Double, AnswersAreShapedAsTheServiceDocuments) {
    answer a = e2e::get(io, lb.service_url("account/info"));
    EXPECT_NE(a.text.find(R"("customer_id":"4242001")"), std::string::npos) << a.text;
    // "pin" is the key's old alias.
    a = e2e::get(io, lb.link("api/account/info?pin=" + lb.key()));
    // rfind with position 0 tests only that the text begins with the success envelope.
    EXPECT_EQ(a.text.rfind(R"({"status":"success",)", 0), 0u) << a.text;

    // transfer/list: documented as GET, posted by kdra; rows carry null
    // members as real answers do.
    const std::string transfers =
        R"({"status":"success","transfers":[)"
        R"({"id":"T1","name":"Show S01","message":null,"status":"finished","progress":1,)"
        R"("folder_id":"D1","file_id":null,"src":"magnet:?xt=urn:btih:)"
        R"(1111111111111111111111111111111111111111&dn=Show.S01"},)"
        R"({"id":"T2","name":"Still queued","message":"Waiting for a slot","status":"queued",)"
        R"("progress":0,"folder_id":null,"file_id":null,"src":"magnet:?xt=urn:btih:)"
        R"(4444444444444444444444444444444444444444&dn=Queued"}]})";
    EXPECT_EQ(e2e::get(io, lb.service_url("transfer/list")).text, transfers);
    // The same listing must come back whether asked with GET or with an empty form POST.
    EXPECT_EQ(e2e::post(io, lb.service_url("transfer/list"), "", kForm).text, transfers);

    // directdl: sizes as strings of digits, deprecated members present.
    const std::string film_src = "src=" + kdra_common::pct_encode(e2e::kFilmMagnet);
    // Builds the expected answer with this double's own root in each link. Sizes are passed as raw
    // JSON text: quoted digits for string sizes, bare digits for integers.
    auto directdl = [&](const std::string &poster_size, const std::string &film_size) {
        return R"({"status":"success","content":[{"path":"Film.2020/poster.jpg","size":)" +
               poster_size + R"(,"link":")" + root + R"(dl/c2/poster.jpg","stream_link":null,)" +
               R"("transcode_status":"not_applicable"},{"path":"Film.2020/Film.2020.mkv",)" +
               R"("size":)" + film_size + R"(,"link":")" + root + R"(dl/c2/Film.2020.mkv",)" +
               R"("stream_link":")" + root +
               R"(dl/c2/Film.2020.mkv","transcode_status":"good_as_is"}]})";
    };
    EXPECT_EQ(e2e::post(io, lb.service_url("transfer/directdl"), film_src, kForm).text,
              directdl(R"("58132")", R"("4831838208")"));
    // From here on the double writes sizes as JSON numbers.
    lb.svc().set_integer_sizes(true);
    EXPECT_EQ(e2e::post(io, lb.service_url("transfer/directdl"), film_src, kForm).text,
              directdl("58132", "4831838208"));

    // transfer/create names the kind of transfer.
    a = e2e::post(io, lb.service_url("transfer/create"), film_src, kForm);
    // Ids follow creation order in this double: N1, then N2.
    EXPECT_EQ(a.text, R"({"status":"success","id":"N1","name":"Film.2020","type":"torrent"})");
    a = e2e::post(io, lb.service_url("transfer/create"),
                  "src=" + kdra_common::pct_encode("https://host.example/files/movie.mkv"), kForm);
    EXPECT_EQ(a.text, R"({"status":"success","id":"N2","name":"movie.mkv","type":"savetocloud"})");
}

// Every error answer comes with HTTP 200 and an envelope naming a code. Only the crash fault below
// changes the status to 500.
TEST_F(Double, ErrorsAreEnvelopesWithDocumentedCodes) {
    // The base URL without a key, so the second row sends no key at all.
    const std::string base = kdra().kdra_base_url();
    struct row {
        std::string url;
        std::string body; // POST when not empty
        std::string text;
    } rows[] = {
        {base + "account/info?apikey=not-the-key", "",
         R"({"status":"error","message":"Invalid api key","code":"authentication_failed"})"},
        {base + "account/info", "",
         R"({"status":"error","message":"Invalid api key","code":"authentication_failed"})"},
        {lb.service_url("folder/list?id=nope"), "",
         R"({"status":"error","message":"Folder not found","code":"not_found"})"},
        {lb.service_url("item/details?id=nope"), "",
         R"({"status":"error","message":"File not found","code":"not_found"})"},
        {lb.service_url("item/details"), "",
         R"({"status":"error","message":"id is missing","code":"invalid_request"})"},
        {lb.service_url("transfer/delete"), "id=nope",
         R"({"status":"error","message":"Transfer not found","code":"not_found"})"},
        {lb.service_url("transfer/create"), "folder_id=x",
         R"({"status":"error","message":"src is missing","code":"invalid_request"})"},
        {lb.service_url("transfer/directdl"), "src=magnet%3A%3Fxt%3Durn%3Abtih%3A3",
         R"({"status":"error","message":"content not in cache","code":"not_found"})"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.url);
        answer a = r.body.empty() ? e2e::get(io, r.url) : e2e::post(io, r.url, r.body, kForm);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.text, r.text);
    }

    // Only a crash answers HTTP 500, with an envelope still.
    lb.svc().set_fault("account/info", kdra_double::parse_fault("crash"));
    answer a = e2e::get(io, lb.service_url("account/info"));
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(a.text,
              R"({"status":"error","message":"Internal server error","code":"unknown_error"})");
}

TEST(DoubleFaults, SpecsAreReadAsWritten) {
    // Comma-separated specs: key=value pairs set numbers and the code, and bare words switch flags
    // on.
    kdra_double::fault f =
        kdra_double::parse_fault("status=503,delay_ms=200,malformed,drop,times=2");
    EXPECT_EQ(f.status, 503);
    EXPECT_EQ(f.delay_ms, 200);
    EXPECT_TRUE(f.malformed);
    EXPECT_TRUE(f.drop);
    EXPECT_EQ(f.times, 2);
    EXPECT_EQ(f.code, "");
    EXPECT_EQ(kdra_double::parse_fault("code=rate_limit_reached,times=1").code,
              "rate_limit_reached");
    EXPECT_EQ(kdra_double::parse_fault("crash").code, "unknown_error");
    // An explicit =0 turns a flag off.
    EXPECT_FALSE(kdra_double::parse_fault("malformed=0").malformed);

    // Unknown codes, non-numeric, negative, trailing-garbage or oversized numbers, and unknown
    // words all throw.
    for (const char *bad : {"code=limit_exceeded", "status=abc", "status=-1", "times=1x", "bogus",
                            "delay_ms=99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(kdra_double::parse_fault(bad), std::runtime_error);
    }
    kdra_double::service svc(kdra_double::read_file(kdra_double::default_fixture_path()));
    // set_fault rejects a fault with an unknown code even when it is built directly.
    EXPECT_THROW(svc.set_fault("*", kdra_double::fault(0, 0, false, false, 0, "oops")),
                 std::runtime_error);
}

// A double of its own, with limits set before it starts.
struct bounded {
    // Limits must be set before start, so each bounded test gets its own double.
    explicit bounded(const kdra_double::limits &l)
        : svc(kdra_double::read_file(kdra_double::default_fixture_path())) {
        svc.set_limits(l);
        if (!svc.start())
            throw std::runtime_error("the service double did not start");
    }
    kdra_double::service svc;
};

TEST(DoubleBounds, ControlNeedsTheToken) {
    loopback lb;
    // 32 lowercase hex characters, and different for each double.
    const std::string token = lb.svc().control_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    loopback other;
    EXPECT_NE(other.svc().control_token(), token);

    struct row {
        const char *what;
        std::vector<std::string> headers;
        long status;
    } rows[] = {
        {"no token", {}, 403},
        {"another double's token", {"Authorization: Bearer " + other.svc().control_token()}, 403},
        {"the token cut short", {"Authorization: Bearer " + token.substr(1)}, 403},
        {"the API key", {"Authorization: Bearer " + lb.key()}, 403},
        {"the token", {"Authorization: Bearer " + token}, 200},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        e2e::raw_request rq;
        rq.headers = r.headers;
        // Each row hits all three control endpoints: stats by GET, fault and reset by POST.
        EXPECT_EQ(e2e::raw_fetch(lb.link("control/stats"), rq).status, r.status);
        rq.method = "POST";
        rq.body = "endpoint=account/info&code=not_found";
        EXPECT_EQ(e2e::raw_fetch(lb.link("control/fault"), rq).status, r.status);
        rq.body = "";
        EXPECT_EQ(e2e::raw_fetch(lb.link("control/reset"), rq).status, r.status);
    }
}

// With at most 3 entries and 100 body bytes, five GETs leave n=2, 3 and 4.
TEST(DoubleBounds, RequestLogKeepsTheLatest) {
    kdra_double::limits l;
    l.log_requests = 3;
    l.log_bytes = 100;
    bounded d(l);
    const std::string hello = d.svc.root() + "links/hello?n=";
    for (int i = 0; i < 5; ++i)
        e2e::raw_fetch(hello + std::to_string(i));
    auto log = d.svc.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/links/hello?n=2");
    EXPECT_EQ(log[2].target, "/links/hello?n=4");

    // Bodies count too; the latest request stays whatever its size.
    e2e::raw_request post;
    post.method = "POST";
    post.body = std::string(40, 'a');
    e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post);
    post.body = std::string(40, 'b');
    e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post);
    log = d.svc.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].target, "/links/hello?n=4");
    EXPECT_EQ(log[2].body, post.body);
    // Trace: [n=4, a, b] plus c gives 4 entries, so n=4 goes. [a, b, c] holds 110 bytes, so a
    // goes, leaving [b, c].
    post.body = std::string(30, 'c'); // 110 bytes in all: the first body goes
    e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post);
    log = d.svc.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].body, std::string(40, 'b'));
    post.body = std::string(500, 'c');
    // [b, c, 500×c] drops b, then the 30-byte c. The latest entry alone stays at 500 bytes.
    e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post);
    log = d.svc.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, post.body);

    e2e::raw_request control;
    control.headers = {"Authorization: Bearer " + d.svc.control_token()};
    // Stats count all 9 requests (5 GETs and 4 POSTs), not only those still logged.
    EXPECT_NE(e2e::raw_fetch(d.svc.root() + "control/stats", control).body.find("\"requests\":9,"),
              std::string::npos);
}

TEST(DoubleBounds, BodiesAndBigAnswersAreCapped) {
    kdra_double::limits l;
    l.max_body = 1000;
    l.max_big = 5000;
    bounded d(l);
    e2e::raw_request post;
    post.method = "POST";
    // "src=" plus 996 bytes is exactly max_body, 1000 bytes, and is accepted. One more byte gives
    // 413.
    post.body = "src=" + std::string(996, 'x');
    EXPECT_EQ(e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post).status, 200);
    post.body += "x";
    EXPECT_EQ(e2e::raw_fetch(d.svc.root() + "api/transfer/directdl", post).status, 413);

    struct row {
        const char *query;
        long status;
        // Without a bytes parameter the answer is 1<<20 bytes despite max_big 5000, so max_big
        // caps only an explicitly asked size. 5000 passes and 5001 gives 400.
        size_t size;
    } rows[] = {{"", 200, 1u << 20},
                {"?bytes=5000", 200, 5000},
                {"?bytes=0", 200, 0},
                {"?bytes=5001", 400, 0},
                {"?bytes=99999999999999999999999", 400, 0},
                {"?bytes=12x", 400, 0},
                {"?bytes=-1", 400, 0}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.query);
        e2e::raw_answer a = e2e::raw_fetch(d.svc.root() + "links/big" + r.query);
        EXPECT_EQ(a.status, r.status);
        // Bodies are compared only for successful answers.
        if (r.status == 200) {
            EXPECT_EQ(a.body, std::string(r.size, 'x'));
        }
    }
}

} // namespace
