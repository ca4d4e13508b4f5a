// kdra_curl on its own against the service double: what the library's
// transport table promises a host.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using e2e::answer;
using e2e::loopback;

// The boundary callers announce for uploads. UploadHoldingTheBoundaryGetsAnotherOne puts
// "--mymbspbtpjj" into the body to force a fresh one.
const char *const kMultipart = "multipart/form-data; boundary=mymbspbtpjj";

// Checks the defaults, and that init, io and destroy accept null without harm. Creating from null
// options must still give a full table.
TEST(CurlOptions, DefaultsAndNullHandling) {
    kdra_curl_options o;
    kdra_curl_options_init(&o);
    EXPECT_EQ(o.connect_timeout_ms, 10000);
    EXPECT_EQ(o.timeout_ms, 60000);
    // 64 MiB, that is 67108864 bytes.
    EXPECT_EQ(o.max_answer_bytes, size_t{64} * 1024 * 1024);
    EXPECT_EQ(o.max_redirects, 5);
    EXPECT_EQ(o.bearer_auth, 1);
    EXPECT_EQ(o.api_root, nullptr);
    EXPECT_EQ(o.rewrite_to, nullptr);
    kdra_curl_options_init(nullptr);
    EXPECT_EQ(kdra_curl_io(nullptr), nullptr);
    kdra_curl_destroy(nullptr);

    kdra_curl *c = kdra_curl_create(nullptr);
    ASSERT_NE(c, nullptr);
    const kdra_io *io = kdra_curl_io(c);
    ASSERT_NE(io, nullptr);
    EXPECT_NE(io->get, nullptr);
    EXPECT_NE(io->post, nullptr);
    EXPECT_NE(io->free, nullptr);
    // The library accepts the table with 0. It is reset before kdra_curl_destroy so the library
    // holds no pointer into the freed context.
    EXPECT_EQ(kdra().kdra_set_io(io), 0);
    kdra().kdra_set_io(nullptr);
    kdra_curl_destroy(c);
}

class Transport : public ::testing::Test {
  protected:
    loopback lb;
    // lb is declared first, so it is fully built before io is read from it.
    const kdra_io *io = lb.io();
};

TEST_F(Transport, EveryStatusComesBackWithItsBody) {
    struct row {
        int status;
    } rows[] = {{200}, {302}, {401}, {404}, {429}, {500}, {503}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.status);
        // Faults persist on the double, so each pass clears the previous row's fault. The 200 row
        // sets none and gets the real "hello".
        lb.svc().clear_faults();
        if (r.status != 200)
            lb.svc().set_fault("links/hello", {r.status, 0, false, false, 0});
        answer a = e2e::get(io, lb.link("links/hello"));
        // HTTP error statuses are answers, not transport failures. rc stays 0 and the fault's JSON
        // body comes back as text.
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.status, r.status);
        ASSERT_TRUE(a.has_text);
        EXPECT_EQ(a.text, r.status == 200 ? "hello" : R"({"status":"error","message":"fault"})");
        EXPECT_FALSE(a.has_error);
    }
}

// A 204 yields has_text true with "", unlike a failure, where has_text is false.
TEST_F(Transport, EmptyBodyIsAnEmptyTextNotNone) {
    lb.svc().set_fault("links/hello", {204, 0, false, false, 0});
    answer a = e2e::get(io, lb.link("links/hello"));
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.status, 204);
    EXPECT_TRUE(a.has_text);
    EXPECT_EQ(a.text, "");
}

// service_url puts the key in the query. The transport strips apikey, sends it as a Bearer header
// and keeps the other parameters in their order.
TEST_F(Transport, KeyMovesIntoBearerHeaderForServiceRequests) {
    answer a = e2e::get(io, lb.service_url("folder/list?includebreadcrumbs=true&id=D2"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200);
    auto seen = e2e::seen(lb.svc(), "/api/folder/list");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer " + lb.key());
    EXPECT_EQ(seen[0].target, "/api/folder/list?includebreadcrumbs=true&id=D2");

    // Only parameter: the query goes altogether.
    a = e2e::post(io, lb.service_url("transfer/list"), "", "application/x-www-form-urlencoded");
    ASSERT_EQ(a.rc, 0) << a.error;
    seen = e2e::seen(lb.svc(), "/api/transfer/list");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/api/transfer/list");
    EXPECT_EQ(seen[0].authorization, "Bearer " + lb.key());
}

TEST_F(Transport, PercentEncodedKeyIsDecodedForTheHeader) {
    // The double accepts only its own key; a key that needed encoding must
    // arrive decoded. "a b+c/d" travels as a%20b%2Bc%2Fd.
    std::string url = std::string(kdra().kdra_base_url()) + "account/info?apikey=a%20b%2Bc%2Fd";
    answer a = e2e::get(io, url);
    ASSERT_EQ(a.rc, 0) << a.error;
    auto seen = e2e::seen(lb.svc(), "/api/account/info");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer a b+c/d");
    EXPECT_EQ(seen[0].target, "/api/account/info");
}

// With bearer_auth 0 the query is sent unchanged and no Authorization header appears. The double
// still accepts the key from the query.
TEST(TransportOptions, BearerOffKeepsKeyInQuery) {
    kdra_curl_options o = loopback::defaults();
    o.bearer_auth = 0;
    loopback lb(o);
    answer a = e2e::get(lb.io(), lb.service_url("account/info"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_NE(a.text.find("\"success\""), std::string::npos);
    auto seen = e2e::seen(lb.svc(), "/api/account/info");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "");
    EXPECT_EQ(seen[0].target, "/api/account/info?apikey=" + lb.key());
}

TEST_F(Transport, LinksToOtherHostsAreSentAsTheyAre) {
    // Not under the service root: no rewrite, no header, query untouched.
    answer a = e2e::get(io, lb.link("links/hello?apikey=" + lb.key()));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.text, "hello");
    auto seen = e2e::seen(lb.svc(), "/links/hello");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "");
    EXPECT_EQ(seen[0].target, "/links/hello?apikey=" + lb.key());
}

// A Location holding a magnet link is not fetched. The 302 status is kept and the magnet becomes
// the text.
TEST_F(Transport, RedirectToMagnetEndsTheFetch) {
    answer a = e2e::get(io, lb.link("links/redirect"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 302);
    EXPECT_EQ(a.text, e2e::kFilmMagnet);
}

TEST_F(Transport, RedirectsAreFollowedWithinTheLimit) {
    // links/hop answers 302 with a relative Location to the binary torrent.
    answer a = e2e::get(io, lb.link("links/hop"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.text, e2e::kBinaryTorrentMagnet);

    // A redirect loop stops after max_redirects (5). The double sees the first request plus five
    // follows, 6 in all, and the error names the limit.
    a = e2e::get(io, lb.link("links/loop"));
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_text);
    EXPECT_EQ(a.error, "more than 5 redirects");
    // The first request and five more.
    EXPECT_EQ(e2e::seen(lb.svc(), "/links/loop").size(), 6u);
}

// With max_redirects 0, even a relative Location is returned as the answer. The torrent it points
// to is never requested.
TEST(TransportOptions, NoRedirectsFollowedWhenTheLimitIsZero) {
    kdra_curl_options o = loopback::defaults();
    o.max_redirects = 0;
    loopback lb(o);
    // The redirect itself is the answer, status and body.
    answer a = e2e::get(lb.io(), lb.link("links/hop"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 302);
    EXPECT_TRUE(a.has_text);
    EXPECT_EQ(e2e::seen(lb.svc(), "/links/torrent-binary").size(), 0u);
    // A magnet Location still ends the fetch: nothing is followed.
    a = e2e::get(lb.io(), lb.link("links/redirect"));
    EXPECT_EQ(a.rc, 0);
    EXPECT_EQ(a.text, e2e::kFilmMagnet);
}

// The binary torrent body is replaced by its magnet link, which the library itself recognises
// (returns 1).
TEST_F(Transport, TorrentWithNulBytesBecomesItsMagnet) {
    answer a = e2e::get(io, lb.link("links/torrent-binary"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.text, e2e::kBinaryTorrentMagnet);
    EXPECT_EQ(kdra().kdra_is_magnet_link(a.text.c_str()), 1);
}

// Only the binary torrent is converted; the text-form torrent comes back byte for byte.
TEST_F(Transport, TextTorrentAndOtherNulBodiesPassUnchanged) {
    answer a = e2e::get(io, lb.link("links/torrent-text"));
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.text, kdra_double::text_torrent());
    // Not a torrent: handed over as it is (a text reader stops at the NUL).
    a = e2e::get(io, lb.link("links/nul-text"));
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.text, "plain");
}

// The part name, file name and type of an upload, and a boundary of its own.
void expect_framed_upload(const kdra_double::seen_request &seen, const std::string &content) {
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(seen.content_type.rfind(prefix, 0), 0u) << seen.content_type;
    const std::string boundary = seen.content_type.substr(prefix.size());
    EXPECT_GE(boundary.size(), 40u);
    EXPECT_EQ(content.find(boundary), std::string::npos);
    ASSERT_EQ(seen.parts.size(), 1u);
    EXPECT_EQ(seen.parts[0].name, "src");
    EXPECT_EQ(seen.parts[0].filename, "upload.torrent");
    EXPECT_EQ(seen.parts[0].content, content);
}

// The caller passes a raw torrent with kMultipart. The transport wraps it in multipart framing
// before sending.
TEST_F(Transport, UploadIsFramedAsOneFilePartNamedSrc) {
    const std::string torrent = kdra_double::text_torrent();
    answer a = e2e::post(io, lb.service_url("transfer/create"), torrent, kMultipart);
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200) << a.text;
    auto seen = e2e::seen(lb.svc(), "/api/transfer/create");
    ASSERT_EQ(seen.size(), 1u);
    expect_framed_upload(seen[0], torrent);
}

// Framing with the caller's boundary would be cut short inside the body, so the transport must
// announce a different one.
TEST_F(Transport, UploadHoldingTheBoundaryGetsAnotherOne) {
    const std::string body = "d4:info--mymbspbtpjj\r\n8:announcee";
    answer a = e2e::post(io, lb.service_url("transfer/create"), body, kMultipart);
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200) << a.text;
    auto seen = e2e::seen(lb.svc(), "/api/transfer/create");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].content_type, kMultipart);
    expect_framed_upload(seen[0], body);
}

// All three rows reach the double, so rc is 0 each time. Only the HTTP status and the JSON success
// or error marker differ.
TEST_F(Transport, FramedBodiesPassAsTheyAreAndTheDoubleChecksThem) {
    // A body that already opens with the boundary is sent untouched; the
    // double refuses it as malformed when the closing boundary is missing,
    // and when its part is not the "src" part.
    struct row {
        std::string body;
        int status;
    } rows[] = {
        {"--mymbspbtpjj\r\nContent-Disposition: form-data; name=\"src\"; "
         "filename=\"a.torrent\"\r\n\r\nd8:announcee\r\n--mymbspbtpjj--\r\n",
         200},
        {"--mymbspbtpjj\r\nContent-Disposition: form-data; name=\"src\"; "
         "filename=\"a.torrent\"\r\n\r\nd8:announcee\r\n",
         400},
        {"--mymbspbtpjj\r\nContent-Disposition: form-data; name=\"file\"; "
         "filename=\"a.torrent\"\r\n\r\nd8:announcee\r\n--mymbspbtpjj--\r\n",
         400},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.body);
        answer a = e2e::post(io, lb.service_url("transfer/create"), r.body, kMultipart);
        ASSERT_EQ(a.rc, 0) << a.error;
        EXPECT_EQ(a.status, r.status) << a.text;
        EXPECT_NE(a.text.find(r.status == 200 ? "\"success\"" : "\"error\""), std::string::npos);
    }
}

// Form bodies are neither re-encoded nor framed. The double answers the magnet's directdl with its
// file list.
TEST_F(Transport, FormPostsAreSentAsGiven) {
    answer a =
        e2e::post(io, lb.service_url("transfer/directdl"),
                  "src=magnet%3A%3Fxt%3Durn%3Abtih%3A1111111111111111111111111111111111111111"
                  "%26dn%3DShow.S01",
                  "application/x-www-form-urlencoded");
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.text.find("Show.S01E02.mkv"), std::string::npos);
}

// The limit is inclusive: exactly 1000 bytes passes, and 1001 fails with a message naming the
// limit.
TEST(TransportOptions, AnswersOverTheLimitFail) {
    kdra_curl_options o = loopback::defaults();
    o.max_answer_bytes = 1000;
    loopback lb(o);
    answer a = e2e::get(lb.io(), lb.link("links/big?bytes=1000"));
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_EQ(a.text.size(), 1000u);
    a = e2e::get(lb.io(), lb.link("links/big?bytes=1001"));
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_text);
    EXPECT_EQ(a.error, "answer larger than 1000 bytes");
}

// The fault on account/info keeps the answer from arriving within timeout_ms of 200, so the call
// fails with "timed out" and no body.
TEST(TransportOptions, SlowAnswersTimeOut) {
    kdra_curl_options o = loopback::defaults();
    o.timeout_ms = 200;
    loopback lb(o);
    lb.svc().set_fault("account/info", {0, 3000, false, false, 0});
    answer a = e2e::get(lb.io(), lb.service_url("account/info"));
    EXPECT_NE(a.rc, 0);
    EXPECT_FALSE(a.has_text);
    EXPECT_NE(a.error.find("timed out"), std::string::npos) << a.error;
}

// Failure lines name what went wrong, never the request: no URL, no key.
TEST_F(Transport, FailureLinesCarryNeitherUrlNorKey) {
    lb.svc().set_fault("account/info", {0, 0, false, true, 0});
    answer dropped = e2e::get(io, lb.service_url("account/info"));
    lb.svc().clear_faults();

    int closed_port;
    {
        kdra_double::service gone(kdra_double::read_file(kdra_double::default_fixture_path()));
        ASSERT_TRUE(gone.start());
        closed_port = gone.port();
    }
    answer refused = e2e::get(io, "http://127.0.0.1:" + std::to_string(closed_port) +
                                      "/links/hello?apikey=" + lb.key());
    answer scheme = e2e::get(io, "ftp://127.0.0.1/file?apikey=" + lb.key());

    for (const answer &a : {dropped, refused, scheme}) {
        SCOPED_TRACE(a.error);
        EXPECT_NE(a.rc, 0);
        EXPECT_FALSE(a.has_text);
        ASSERT_TRUE(a.has_error);
        EXPECT_FALSE(a.error.empty());
        EXPECT_LE(a.error.size(), 199u);
        EXPECT_EQ(a.error.find(lb.key()), std::string::npos);
        EXPECT_EQ(a.error.find("apikey"), std::string::npos);
        EXPECT_EQ(a.error.find("/links"), std::string::npos);
        EXPECT_EQ(a.error.find("/api"), std::string::npos);
        EXPECT_EQ(a.error.find('\n'), std::string::npos);
    }
}

// Ten alternating GET and POST requests all succeed. The double counting one connection shows the
// transport reuses it.
TEST_F(Transport, SequentialRequestsShareOneConnection) {
    for (int i = 0; i < 10; ++i) {
        answer a = i % 2 ? e2e::get(io, lb.service_url("account/info"))
                         : e2e::post(io, lb.service_url("transfer/list"), "",
                                     "application/x-www-form-urlencoded");
        ASSERT_EQ(a.rc, 0) << a.error;
    }
    EXPECT_EQ(lb.svc().requests().size(), 10u);
    EXPECT_EQ(lb.svc().connections(), 1u);
}

// Overrides api_root so that the double's links/ prefix counts as the service. It rewrites to api/
// and applies the Bearer header there too.
TEST_F(Transport, ApiRootOptionChoosesWhatCountsAsService) {
    // Requests under another root are left alone by this context.
    kdra_curl_options o = loopback::defaults();
    const std::string other = lb.svc().root() + "links/";
    o.api_root = other.c_str();
    const std::string to = lb.svc().root() + "api/";
    o.rewrite_to = to.c_str();
    e2e::curl_ptr c(kdra_curl_create(&o));
    ASSERT_TRUE(c);
    // "<double>/links/account/info" is rewritten to "<double>/api/account/info".
    answer a = e2e::get(kdra_curl_io(c.get()), other + "account/info?apikey=" + lb.key());
    ASSERT_EQ(a.rc, 0) << a.error;
    EXPECT_NE(a.text.find("customer_id"), std::string::npos);
    auto seen = e2e::seen(lb.svc(), "/api/account/info");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, "Bearer " + lb.key());
}

} // namespace
