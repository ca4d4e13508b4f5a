// Downloads end to end through a recording host transport: the requests made
// for each kind of source, the write gate, the failures, and the answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kdra_host.h"
#include "recording_io.h"
#include "text_forms.h"

namespace {

// The key appears in every endpoint URL built by api(), and CreateTransportFailure checks that it
// never shows up in an error text.
const char *const settings = R"({"APIKey":"KEY-dl-9"})";
// 40 hex digits in mixed case. A magnet link with exactly these is recognised; with 39
// (MagnetWithShortHashIsFetched) or 41 (MagnetLink) it is not.
const std::string hex40 = "0123456789abcdef0123456789ABCDEF01234567";
const std::string magnet = "magnet:?xt=urn:btih:" + hex40;
const std::string web = "https://files.example/get?x=1";
const std::string form = "application/x-www-form-urlencoded";
// The content type expected on a torrent upload to transfer/create, boundary included, compared
// verbatim by expect_requests.
const std::string multipart = "multipart/form-data; boundary=mymbspbtpjj";
// The creation answer. Its id T1 becomes the body of transfer/delete, and it is also the whole
// plain-form result of a download.
const std::string created = R"({"status":"success","id":"T1","name":"n","type":"torrent"})";
const std::string not_a_source = "Link is not a magnet, a redirect-to-magnet or a torrent file";
// A bencoded dictionary that counts as a torrent file; the bare prefix "d8:announce" does not
// (NeitherMagnetNorTorrent).
const std::string torrent = "d8:announce9:http://t/4:infod4:name1:xee";

// For example, api("transfer/create") gives the base URL followed by
// "transfer/create?apikey=KEY-dl-9".
std::string api(const std::string &path) {
    return std::string(kdra().kdra_base_url()) + path + "?apikey=KEY-dl-9";
}
const std::string create_url = api("transfer/create");
const std::string directdl_url = api("transfer/directdl");
const std::string delete_url = api("transfer/delete");

// more is pasted in unchanged, so it must begin with a comma. For example, request(magnet,
// ",\"KeepInstantOnly\":true") gives {"Link":"magnet:...","KeepInstantOnly":true}.
std::string request(const std::string &link, const std::string &more = "") {
    return R"({"Link":")" + link + "\"" + more + "}";
}

std::string error_json(const std::string &msg) {
    return R"({"error":")" + msg + R"("})";
}

// directdl("") gives an empty content array, which the library reads as a definite "nothing
// instant".
std::string directdl(const std::string &rows) {
    return R"({"status":"success","content":[)" + rows + "]}";
}

struct call_result {
    int32_t code;
    std::string out;
};

// Each test starts with the recording transport installed and the write gate open. TearDown closes
// the gate and removes the table so later tests start from defaults.
class Download : public ::testing::Test {
  protected:
    void SetUp() override {
        table_ = io_.table();
        ASSERT_EQ(kdra().kdra_set_io(&table_), 0);
        // Without this, every download returns -7 before any request is made (see
        // WriteGateSendsNothing).
        kdra().kdra_allow_writes(1);
    }
    void TearDown() override {
        kdra().kdra_allow_writes(0);
        kdra().kdra_set_io(nullptr);
        // Every text the transport handed out came back exactly once.
        EXPECT_EQ(io_.handed_out(), io_.freed());
    }

    // The buffer is prefilled with 'x', so a result the library leaves unterminated would show as
    // trailing x's. The output is read back as a C string.
    call_result run(const std::string &req) {
        std::vector<char> buf(1 << 16, 'x');
        int32_t code = kdra().kdra_download(settings, req.c_str(), buf.data(),
                                            static_cast<int32_t>(buf.size()));
        return {code, buf.data()};
    }

    void on_create(int32_t status = 200, const std::string &body = created) {
        io_.on("POST", create_url, status, body);
    }
    void on_directdl(int32_t status, const std::string &body) {
        io_.on("POST", directdl_url, status, body);
    }
    void on_get(const std::string &answer, int32_t status = 200) {
        io_.on("GET", web, status, answer);
    }
    // The next GET of the web link fails in the transport, once.
    void get_fails_once(const std::string &error) {
        // Rules added later answer first while they have uses left. Here the failing rule, added
        // after on_get, serves the first GET, and the earlier answer serves the second.
        scripted_answer a;
        a.method = "GET";
        a.url = web;
        // A non-zero rc with no answer makes the transport call fail. Only the first line of error
        // reaches the library's message.
        a.rc = 1;
        a.has_answer = false;
        a.has_error = true;
        a.error = error;
        a.times = 1;
        io_.add(a);
    }

    // Order matters: the i-th recorded request is compared field by field with the i-th expected
    // one, after the counts are checked.
    void expect_requests(const std::vector<recorded_request> &want) {
        auto got = io_.requests();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].method, want[i].method) << i;
            EXPECT_EQ(got[i].url, want[i].url) << i;
            EXPECT_EQ(got[i].body, want[i].body) << i;
            EXPECT_EQ(got[i].content_type, want[i].content_type) << i;
        }
    }

    recording_io io_;
    kdra_io table_{};
};

const std::string instant_row = R"({"path":"a/b.mkv","link":"L","size":10})";
// InstantName is the last path segment, "b.mkv" from "a/b.mkv". Payload is the creation answer
// embedded unchanged.
const std::string instant_out =
    R"({"InstantURL":"L","InstantName":"b.mkv","InstantSize":10,"Payload":)" + created + "}";

recorded_request post(const std::string &url, const std::string &body,
                      const std::string &ctype = form) {
    return {"POST", url, body, ctype};
}
recorded_request get_web() {
    return {"GET", web, "", ""};
}

// The gate is checked before the request is parsed, so both a valid magnet and unparsable text get
// -7 and the gate text. No request reaches the transport.
TEST_F(Download, WriteGateSendsNothing) {
    kdra().kdra_allow_writes(0);
    const std::string gate =
        "download() adds transfers to the account; call kdra_allow_writes(1) first";
    // Refused before the request is read, so even a broken one gets -7.
    for (const std::string &req : {request(magnet), std::string("nonsense")}) {
        auto r = run(req);
        EXPECT_EQ(r.code, -7);
        EXPECT_EQ(r.out, error_json(gate));
        EXPECT_STREQ(kdra().kdra_last_error(), gate.c_str());
    }
    EXPECT_TRUE(io_.requests().empty());
}

// Each invalid request gives -8 before any network call. 3073 characters is one over 3 KiB (3072),
// the smallest length that is refused.
TEST_F(Download, BadRequestSendsNothing) {
    struct {
        std::string req;
        std::string msg;
    } cases[] = {
        {"[]", "config is not a JSON object"},
        {R"({"Link":""})", "Link is empty"},
        {request(std::string(3073, 'a')), "Link longer than 3 KiB"},
    };
    for (const auto &c : cases) {
        auto r = run(c.req);
        EXPECT_EQ(r.code, -8);
        EXPECT_EQ(r.out, error_json(c.msg));
    }
    EXPECT_TRUE(io_.requests().empty());
}

// Both posts carry the same form body: "src=" plus the percent-encoded link. The space in "a b"
// becomes %20 and the & before dn becomes %26.
TEST_F(Download, MagnetInstant) {
    const std::string link = magnet + "&dn=a b";
    on_create();
    on_directdl(200, directdl(instant_row));
    auto r = run(request(link));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, instant_out);
    const std::string body = "src=magnet%3A%3Fxt%3Durn%3Abtih%3A" + hex40 + "%26dn%3Da%20b";
    expect_requests({post(create_url, body), post(directdl_url, body)});
}

// With 39 hex digits the link is not taken as a magnet, so it is fetched like a web link, twice.
// "hello" is neither a magnet nor a torrent, so the result is -5.
TEST_F(Download, MagnetWithShortHashIsFetched) {
    const std::string link = "magnet:?xt=urn:btih:" + hex40.substr(0, 39);
    io_.on("GET", link, 200, "hello");
    auto r = run(request(link));
    EXPECT_EQ(r.code, -5);
    EXPECT_EQ(r.out, error_json(not_a_source));
    auto got = io_.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].url, link);
    EXPECT_EQ(got[1].url, link);
}

// transfer/create receives the magnet from the answer's first line. transfer/directdl still
// receives the original web link. An empty content array yields the plain form.
TEST_F(Download, RedirectToMagnet) {
    // Only the answer's first line is sent; the status of the fetch does not count.
    on_get(magnet + "&dn=x\r\nmore text", 302);
    on_create();
    on_directdl(200, directdl(""));
    auto r = run(request(web));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, created);
    expect_requests({get_web(), post(create_url, "src=" + percent_encoded(magnet + "&dn=x")),
                     post(directdl_url, "src=" + percent_encoded(web))});
}

// A torrent answer costs two GETs of the web link, then an upload of the raw bytes as multipart.
// The instant lookup is asked about the web link, not the torrent.
TEST_F(Download, TorrentUpload) {
    on_get(torrent);
    on_create();
    on_directdl(200, directdl(instant_row));
    auto r = run(request(web));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, instant_out);
    expect_requests({get_web(), get_web(), post(create_url, torrent, multipart),
                     post(directdl_url, "src=" + percent_encoded(web))});
}

// Each of the four answers costs exactly two GETs, giving 8 requests in all. Empty text, the bare
// "d8:announce" prefix and an upper-case "MAGNET:" are all refused.
TEST_F(Download, NeitherMagnetNorTorrent) {
    const std::string answers[] = {"hello", "", "d8:announce", "MAGNET:?xt=urn:btih:" + hex40};
    for (const auto &a : answers) {
        io_.on("GET", web, 200, a);
        auto r = run(request(web));
        EXPECT_EQ(r.code, -5) << a;
        EXPECT_EQ(r.out, error_json(not_a_source)) << a;
    }
    EXPECT_EQ(io_.requests().size(), 2 * std::size(answers));
    for (const auto &q : io_.requests())
        EXPECT_EQ(q.method + " " + q.url, "GET " + web);
}

// The lookup answers HTTP 500, yet the download still succeeds in the plain form: lookup failures
// never fail a download.
TEST_F(Download, FirstFetchFailsThenTorrent) {
    on_get(torrent);
    get_fails_once("first down");
    on_create();
    on_directdl(500, "oops");
    auto r = run(request(web));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, created);
    expect_requests({get_web(), get_web(), post(create_url, torrent, multipart),
                     post(directdl_url, "src=" + percent_encoded(web))});
}

// A link that redirects to a magnet link and fails once on the way is still
// taken as a redirect to that magnet link.
TEST_F(Download, FirstFetchFailsThenMagnet) {
    on_get(magnet + "\nrest");
    get_fails_once("first down");
    on_create();
    on_directdl(200, directdl(instant_row));
    auto r = run(request(web));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, instant_out);
    expect_requests({get_web(), get_web(), post(create_url, "src=" + percent_encoded(magnet)),
                     post(directdl_url, "src=" + percent_encoded(web))});
}

// The later-added rule fails first, so "second down" comes from the second GET. Its text keeps
// only the first line, prefixed by the method and URL.
TEST_F(Download, BothFetchesFail) {
    get_fails_once("second down\nmore");
    get_fails_once("first down");
    auto r = run(request(web));
    EXPECT_EQ(r.code, -4);
    EXPECT_EQ(r.out, error_json("GET " + web + ": second down"));
    expect_requests({get_web(), get_web()});
}

// Maps creation failures to codes: 401 gives -1, 503 gives -4, and 302 gives -5. A missing or
// empty id, an error envelope or an empty body also give -5. directdl is scripted each time but
// never asked.
TEST_F(Download, CreateFailures) {
    struct {
        int32_t status;
        std::string body;
        int32_t code;
        std::string msg;
    } cases[] = {
        {401, created, -1, "transfer/create answered HTTP 401"},
        {503, created, -4, "transfer/create answered HTTP 503"},
        {302, created, -5, "transfer/create answered HTTP 302"},
        {200, R"({"status":"success"})", -5, "transfer/create returned no id"},
        {200, R"({"status":"success","id":""})", -5, "transfer/create returned no id"},
        // The envelope's own code is not kept.
        {200, R"({"status":"error","code":"limit_exceeded","message":"Limit reached"})", -5,
         "transfer/create: Premiumize error limit_exceeded: Limit reached"},
        {200, "", -5, "transfer/create: the API returned no result"},
    };
    for (const auto &c : cases) {
        on_create(c.status, c.body);
        on_directdl(200, directdl(instant_row));
        auto r = run(request(magnet));
        EXPECT_EQ(r.code, c.code) << c.msg;
        EXPECT_EQ(r.out, error_json(c.msg));
    }
    // Nothing but the creation was asked each time.
    for (const auto &q : io_.requests())
        EXPECT_EQ(q.url, create_url);
}

// rc 7 with no error text yields the generic "transport failure" message. The message starts "POST
// " and masks the API key.
TEST_F(Download, CreateTransportFailure) {
    scripted_answer a;
    a.method = "POST";
    a.url = create_url;
    a.rc = 7;
    a.has_answer = false;
    io_.add(a);
    auto r = run(request(magnet));
    EXPECT_EQ(r.code, -4);
    EXPECT_EQ(r.out.rfind(R"({"error":"POST )", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(": transport failure"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("KEY-dl-9"), std::string::npos) << r.out;
    EXPECT_EQ(io_.requests().size(), 1u);
}

// Every directdl failure here still yields code 0, the creation answer re-serialised compactly,
// and an empty last error. Rows with an empty link, rows without one and non-object rows do not
// count as instant.
TEST_F(Download, NoInstantGivesPlainForm) {
    // The payload is the creation answer re-written compactly.
    const std::string spaced = "{ \"status\": \"success\",\n  \"id\": \"T1\", \"name\": \"n\", "
                               "\"type\": \"torrent\" }";
    struct {
        int32_t status;
        std::string body;
    } cases[] = {
        {500, directdl(instant_row)},
        {404, directdl(instant_row)},
        {200, R"({"status":"error","message":"nope"})"},
        {200, "not json"},
        {200, R"({"status":"success","content":{}})"},
        {200, directdl(R"({"path":"a","link":"","size":5},{"path":"b","link":"L"},7)")},
    };
    for (const auto &c : cases) {
        on_create(200, spaced);
        on_directdl(c.status, c.body);
        auto r = run(request(magnet));
        EXPECT_EQ(r.code, 0) << c.body;
        EXPECT_EQ(r.out, created) << c.body;
        EXPECT_STREQ(kdra().kdra_last_error(), "");
    }
}

// A transport failure of the lookup also falls back to the plain form with code 0.
TEST_F(Download, DirectdlTransportFailureGivesPlainForm) {
    on_create();
    scripted_answer a;
    a.method = "POST";
    a.url = directdl_url;
    a.rc = 1;
    a.has_error = true;
    a.error = "down";
    io_.add(a);
    auto r = run(request(magnet));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, created);
}

// The delete body uses the id from the creation answer, T1.
TEST_F(Download, RemovedWhenNotInstant) {
    on_create();
    on_directdl(200, directdl(""));
    io_.on("POST", delete_url, 200, R"({"status":"success"})");
    auto r = run(request(magnet, R"(,"KeepInstantOnly":true)"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, created);
    const std::string src = "src=" + percent_encoded(magnet);
    expect_requests({post(create_url, src), post(directdl_url, src), post(delete_url, "id=T1")});
}

// With KeepInstantOnly the transfer goes only when the lookup said for
// certain that nothing is instant; a lookup that could not tell (transport
// failure, a limit, a server error a retry may cure) keeps it. The answer is
// the plain form either way.
TEST_F(Download, RemovedOnlyOnADefiniteNo) {
    // Builds an error envelope carrying the given code, to test each code's effect on removal.
    auto envelope = [](const char *code) {
        return std::string(R"({"status":"error","message":"m","code":")") + code + "\"}";
    };
    struct {
        const char *what;
        int32_t status;
        std::string body;
        bool transport_fails;
        bool removed;
    } cases[] = {
        {"no instant file", 200, directdl(""), false, true},
        {"HTTP 404", 404, "", false, true},
        {"HTTP 401", 401, "", false, true},
        {"not_found", 200, envelope("not_found"), false, true},
        {"authentication_failed", 200, envelope("authentication_failed"), false, true},
        {"unknown code", 200, envelope("permission_denied"), false, true},
        {"not JSON", 200, "not json", false, true},
        {"transport failure", 0, "", true, false},
        {"HTTP 429", 429, "", false, false},
        {"HTTP 500", 500, "", false, false},
        {"HTTP 503", 503, "", false, false},
        {"rate_limit_reached", 200, envelope("rate_limit_reached"), false, false},
        {"account_limit_reached", 200, envelope("account_limit_reached"), false, false},
        {"transient_error", 200, envelope("transient_error"), false, false},
        {"service_down", 200, envelope("service_down"), false, false},
    };
    for (const auto &c : cases) {
        on_create();
        if (c.transport_fails) {
            scripted_answer a;
            a.method = "POST";
            a.url = directdl_url;
            a.rc = 1;
            a.has_answer = false;
            a.has_error = true;
            a.error = "connection reset";
            io_.add(a);
        } else {
            on_directdl(c.status, c.body);
        }
        // Delete is scripted every round, so whether removal happens depends only on the lookup's
        // outcome.
        io_.on("POST", delete_url, 200, R"({"status":"success"})");
        // Requests accumulate across rounds, so each round counts only those after before: 2 when
        // kept, 3 when the delete was sent.
        size_t before = io_.requests().size();
        auto r = run(request(magnet, R"(,"KeepInstantOnly":true)"));
        EXPECT_EQ(r.code, 0) << c.what;
        EXPECT_EQ(r.out, created) << c.what;
        auto sent = io_.requests();
        ASSERT_GE(sent.size(), before + 2) << c.what;
        bool removed = sent.back().url == delete_url;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(sent.size() - before, c.removed ? 3u : 2u) << c.what;
    }
}

// Removal failures do fail the download: a 404 gives -2 even with a success body, and an error
// envelope without a code also gives -2.
TEST_F(Download, RemovalFailures) {
    struct {
        int32_t status;
        std::string body;
        int32_t code;
        std::string msg;
    } cases[] = {
        {404, R"({"status":"success"})", -2, "transfer/delete answered HTTP 404"},
        {200, R"({"status":"error","message":"Transfer not found"})", -2,
         "transfer/delete: Premiumize error: Transfer not found"},
    };
    for (const auto &c : cases) {
        on_create();
        on_directdl(200, directdl(""));
        io_.on("POST", delete_url, c.status, c.body);
        auto r = run(request(magnet, R"(,"KeepInstantOnly":true)"));
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, error_json(c.msg));
    }
}

// An instant result with KeepInstantOnly makes exactly the two requests, create and directdl, and
// no delete.
TEST_F(Download, InstantIsKept) {
    on_create();
    on_directdl(200, directdl(instant_row));
    auto r = run(request(magnet, R"(,"KeepInstantOnly":true)"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, instant_out);
    for (const auto &q : io_.requests())
        EXPECT_NE(q.url, delete_url);
    EXPECT_EQ(io_.requests().size(), 2u);
}

// The name is the text after the last / or \, whichever comes later. It is empty when the path is
// missing or ends in a separator. JSON escapes in the path and link are copied through as escaped.
TEST_F(Download, InstantNames) {
    struct {
        std::string row;
        std::string url, name, size;
    } cases[] = {
        {R"({"path":"dir\\name.mkv","link":"L","size":3})", "L", "name.mkv", "3"},
        {R"({"path":"a\\b/c.mkv","link":"L","size":3})", "L", "c.mkv", "3"},
        {R"({"path":"a/b\\c.mkv","link":"L","size":3})", "L", "c.mkv", "3"},
        {R"({"path":"plain.mkv","link":"L","size":3})", "L", "plain.mkv", "3"},
        {R"({"link":"L","size":3})", "L", "", "3"},
        {R"({"path":"d/","link":"L","size":3})", "L", "", "3"},
        {R"({"path":"q\"\t.mkv","link":"h://x/\"y","size":0})", R"(h://x/\"y)", R"(q\"\t.mkv)",
         "0"},
    };
    for (const auto &c : cases) {
        on_create();
        on_directdl(200, directdl(c.row));
        auto r = run(request(magnet));
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, R"({"InstantURL":")" + c.url + R"(","InstantName":")" + c.name +
                             R"(","InstantSize":)" + c.size + R"(,"Payload":)" + created + "}")
            << c.row;
    }
}

// Three calls share one script. With FullSeason, the row matching S01E02 is picked. Episode 3 has
// no row, so it counts as not instant and is removed. Without FullSeason, the larger row L1 (900,
// against a missing size) wins.
TEST_F(Download, SeasonPackEpisode) {
    on_create();
    on_directdl(200, directdl(R"({"path":"S/Show.S01E01.mkv","link":"L1","size":900},)"
                              R"({"path":"S/Show.S01E02.mkv","link":"L2"})"));
    // The chosen row has no size: -1.
    auto r = run(request(magnet, R"(,"FullSeason":true,"Season":1,"Episode":2)"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, R"({"InstantURL":"L2","InstantName":"Show.S01E02.mkv","InstantSize":-1,)"
                     R"("Payload":)" +
                         created + "}");
    // A missing episode of a pack is not instant, and is removed on request.
    io_.on("POST", delete_url, 200, R"({"status":"success"})");
    r = run(request(magnet, R"(,"FullSeason":true,"Season":1,"Episode":3,"KeepInstantOnly":true)"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, created);
    EXPECT_EQ(io_.requests().back().url, delete_url);
    // Without the pack flag the largest file wins.
    r = run(request(magnet, R"(,"Season":1,"Episode":2)"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind(R"({"InstantURL":"L1")", 0), 0u) << r.out;
}

// An 8-byte buffer is too small, so the call gives -9 and writes an empty string. The full answer
// stays available from kdra_result_json.
TEST_F(Download, SmallBufferKeepsAnswer) {
    on_create();
    on_directdl(200, directdl(instant_row));
    std::vector<char> buf(8, 'x');
    EXPECT_EQ(kdra().kdra_download(settings, request(magnet).c_str(), buf.data(), 8), -9);
    EXPECT_STREQ(buf.data(), "");
    EXPECT_EQ(std::string(kdra().kdra_result_json()), instant_out);
}

// One extra hex digit (41 in all) makes the link invalid, and null gives 0.
TEST(DownloadExports, MagnetLink) {
    EXPECT_EQ(kdra().kdra_is_magnet_link(magnet.c_str()), 1);
    EXPECT_EQ(kdra().kdra_is_magnet_link((magnet + "0").c_str()), 0);
    EXPECT_EQ(kdra().kdra_is_magnet_link(nullptr), 0);
}

// All 17 bytes of the prefix are accepted; cutting one byte (16) is refused. A null pointer gives
// 0.
TEST(DownloadExports, TorrentFile) {
    EXPECT_EQ(kdra().kdra_is_torrent_file("d8:announce4:info", 17), 1);
    EXPECT_EQ(kdra().kdra_is_torrent_file("d8:announce4:info", 16), 0);
    EXPECT_EQ(kdra().kdra_is_torrent_file(nullptr, 17), 0);
}

// On failure the outputs keep their -3 values. Either output pointer may be null, and the "1x03"
// form parses as well as "S01E02".
TEST(DownloadExports, SeasonEpisode) {
    int32_t s = -3, e = -3;
    EXPECT_EQ(kdra().kdra_parse_season_episode("Show.S02E05", &s, &e), 1);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 5);
    s = e = -3;
    EXPECT_EQ(kdra().kdra_parse_season_episode("abc", &s, &e), 0);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(e, -3);
    EXPECT_EQ(kdra().kdra_parse_season_episode("S01E02", nullptr, nullptr), 1);
    EXPECT_EQ(kdra().kdra_parse_season_episode("abc", nullptr, nullptr), 0);
    EXPECT_EQ(kdra().kdra_parse_season_episode("Show 1x03", &s, nullptr), 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(kdra().kdra_parse_season_episode("Show 1x03", nullptr, &e), 1);
    EXPECT_EQ(e, 3);
    EXPECT_EQ(kdra().kdra_parse_season_episode(nullptr, &s, &e), 0);
}

} // namespace
