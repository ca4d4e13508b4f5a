// Every operation through libkdra, kdra_curl and the service double.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using e2e::loopback;
using e2e::result;

// Every test here runs against the installed double's fixture data: two transfers, folders D1 and
// D2, and files F1 to F5. lb is reset where a test repeats an operation.
class EndToEnd : public e2e::installed_loopback {
  protected:
    // Builds the expected failure output. The message is inserted without escaping, so it suits
    // only messages with no quotes or backslashes.
    std::string err(const std::string &message) { return R"({"error":")" + message + "\"}"; }

    // Settings carrying the correct key, read once per test. WrongKeyIsAnAuthenticationFailure
    // asks lb.settings for another key.
    std::string settings = lb.settings();
};

TEST_F(EndToEnd, ValidateProvesTheKey) {
    result r = e2e::validate(settings);
    EXPECT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.out, R"({"RuntimeType":"Premiumize","ID":"e2e"})");
    // seen filters the double's recorded requests by path. Exactly one account/info call is
    // expected, sent by GET with the key as a Bearer token.
    auto seen = e2e::seen(lb.svc(), "/api/account/info");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].authorization, "Bearer " + lb.key());
}

TEST_F(EndToEnd, WrongKeyIsAnAuthenticationFailure) {
    result r = e2e::validate(lb.settings("not-the-key-42"));
    EXPECT_EQ(r.rc, -1);
    // A wrong key is answered with authentication_failed. That maps to -1, the same as in
    // DocumentedCodesMapToResultCodes, and the message keeps the double's text "Invalid api key".
    EXPECT_EQ(r.error, "account/info: Premiumize error authentication_failed: Invalid api key");
    EXPECT_EQ(r.out, err(r.error));
}

TEST_F(EndToEnd, RootListingNeedsNoRequest) {
    // A null argument lists the root. It holds two fixed folders with no id or locator, built
    // without contacting the double.
    result r = e2e::list(settings, nullptr);
    EXPECT_EQ(r.rc, 0) << r.error;
    EXPECT_EQ(r.out, R"([{"name":"transfers","path":"transfers","folder":true,"size":-1},)"
                     R"({"name":"files","path":"files","folder":true,"size":-1}])");
    EXPECT_TRUE(lb.svc().requests().empty());
}

TEST_F(EndToEnd, TransferListingShowsTransfersWithAFolder) {
    result r = e2e::list(settings, "transfers");
    EXPECT_EQ(r.rc, 0) << r.error;
    // Only the transfer with a folder is listed, as tD1, whose locator opens that folder.
    EXPECT_EQ(r.out, R"([{"name":"Show S01","path":"tD1","folder":true,"size":-1,)"
                     R"("id":"tD1","locator":"tD1"}])");
    auto seen = e2e::seen(lb.svc(), "/api/transfer/list");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
}

TEST_F(EndToEnd, FileListingIsFlatWithPaths) {
    result r = e2e::list(settings, "files");
    EXPECT_EQ(r.rc, 0) << r.error;
    // Every file in the account appears in one list. Each name is its full path joined by "/", ids
    // carry an "f" prefix, and the quotes in notes "draft".txt are escaped as \".
    EXPECT_EQ(
        r.out,
        R"([{"name":"Show S01/Season 1/Show.S01E01.mkv","path":"Show S01/Season 1/Show.S01E01.mkv",)"
        R"("folder":false,"size":734003200,"id":"fF1","locator":"fF1"},)"
        R"({"name":"Show S01/Season 1/Show.S01E02.mkv","path":"Show S01/Season 1/Show.S01E02.mkv",)"
        R"("folder":false,"size":734003201,"id":"fF2","locator":"fF2"},)"
        R"({"name":"Show S01/notes \"draft\".txt","path":"Show S01/notes \"draft\".txt",)"
        R"("folder":false,"size":12,"id":"fF3","locator":"fF3"},)"
        R"({"name":"Films/Film (2020).mkv","path":"Films/Film (2020).mkv",)"
        R"("folder":false,"size":1500000000,"id":"fF4","locator":"fF4"},)"
        R"({"name":"readme.txt","path":"readme.txt","folder":false,"size":42,"id":"fF5",)"
        R"("locator":"fF5"}])");
}

TEST_F(EndToEnd, FolderTreeIsWalkedByLocators) {
    const std::string show = R"([{"name":"Season 1","path":"Season 1","folder":true,"size":-1,)"
                             R"("id":"fD2","locator":"fD2"},)"
                             R"({"name":"notes \"draft\".txt","path":"notes \"draft\".txt",)"
                             R"("folder":false,"size":12,"id":"fF3","locator":"fF3"}])";
    // A transfer's locator and the folder's own locator open the same folder.
    for (const char *arg : {"tD1", "fD1"}) {
        SCOPED_TRACE(arg);
        result r = e2e::list(settings, arg);
        EXPECT_EQ(r.rc, 0) << r.error;
        EXPECT_EQ(r.out, show);
    }
    result season = e2e::list(settings, "fD2");
    EXPECT_EQ(season.rc, 0) << season.error;
    const std::string root = lb.svc().root();
    // Files in fD2 carry their download URL as locator instead of their id. That is why
    // StreamResolvesEntries can answer such an entry without a request.
    EXPECT_EQ(season.out, R"([{"name":"Show.S01E01.mkv","path":"Show.S01E01.mkv","folder":false,)"
                          R"("size":734003200,"id":"fF1","locator":")" +
                              root +
                              R"(dl/F1/Show.S01E01.mkv"},)"
                              R"({"name":"Show.S01E02.mkv","path":"Show.S01E02.mkv",)"
                              R"("folder":false,"size":734003201,"id":"fF2","locator":")" +
                              root + R"(dl/F2/Show.S01E02.mkv"}])");
    auto seen = e2e::seen(lb.svc(), "/api/folder/list");
    // There are three folder/list requests: tD1, fD1 and fD2. The third shows the "f" prefix
    // stripped from the id and includebreadcrumbs=true added.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].target, "/api/folder/list?includebreadcrumbs=true&id=D2");

    result missing = e2e::list(settings, "fZZ");
    // An unknown folder is answered with not_found, giving -2 and the double's "Folder not found"
    // text.
    EXPECT_EQ(missing.rc, -2);
    EXPECT_EQ(missing.error, "folder/list: Premiumize error not_found: Folder not found");
}

TEST_F(EndToEnd, StreamResolvesEntries) {
    const std::string root = lb.svc().root();
    // Each row gives an entry, the expected rc, the expected output on success or message on
    // failure, and how many item/details requests it costs. Both "id" and "item_id" are accepted.
    // A locator alone yields name "" and size -1, because nothing else is known.
    struct row {
        std::string entry;
        int32_t rc;
        std::string out; // or the error message
        size_t details_requests;
    } rows[] = {
        // A listed file with a link: answered without a request.
        {R"({"name":"Show.S01E01.mkv","locator":")" + root + R"(dl/F1/Show.S01E01.mkv"})", 0,
         R"({"url":")" + root + R"(dl/F1/Show.S01E01.mkv","name":"","size":-1})", 0},
        {R"({"id":"F1"})", 0,
         R"({"url":")" + root +
             R"(dl/F1/Show.S01E01.mkv","name":"Show.S01E01.mkv","size":734003200})",
         1},
        {R"({"item_id":"F4"})", 0,
         R"({"url":")" + root +
             R"(dl/F4/Film%20(2020).mkv","name":"Film (2020).mkv","size":1500000000})",
         1},
        {R"({"id":"F3"})", -2, "item/details returned no link", 1},
        {R"({"id":"nope"})", -2, "item/details: Premiumize error not_found: File not found", 1},
        // A folder's id is no file's.
        {R"({"id":"D1"})", -2, "item/details: Premiumize error not_found: File not found", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.entry);
        lb.svc().reset();
        result res = e2e::stream(settings, r.entry);
        EXPECT_EQ(res.rc, r.rc) << res.error;
        // On success the output is compared, otherwise the error message.
        EXPECT_EQ(r.rc == 0 ? res.out : res.error, r.out);
        EXPECT_EQ(e2e::seen(lb.svc(), "/api/item/details").size(), r.details_requests);
    }
}

// Download: each kind of source, the instant choice, and what the double saw;
// with directdl sizes written as the service writes them (strings of
// digits) and as integers (as some compatible services do).
TEST_F(EndToEnd, DownloadEachKindOfSource) {
    const std::string root = lb.svc().root();
    auto instant = [&](const std::string &link, const std::string &name, int64_t size,
                       const std::string &payload_name) {
        // The expected output holds InstantURL, InstantName and InstantSize, with the creation
        // answer nested as Payload. The size is always written as a JSON number, so both size
        // modes expect the same output; the film's 4831838208 needs int64_t.
        return R"({"InstantURL":")" + root + link + R"(","InstantName":")" + name +
               R"(","InstantSize":)" + std::to_string(size) +
               R"(,"Payload":{"status":"success","id":"N1","name":")" + payload_name +
               R"(","type":"torrent"}})";
    };
    struct row {
        const char *what;
        std::string request;
        std::string out;
        // For an upload there is no form src. The text torrent is instead sent as one multipart
        // part named "src", checked below.
        std::string created_src; // form "src" of transfer/create; "" for an upload
        std::string directdl_src;
        // The number of requests under /links/. A resolved link costs one fetch, except the text
        // torrent, whose row expects two.
        size_t link_fetches;
    } rows[] = {
        {"magnet, season pack episode",
         e2e::request_for(e2e::kShowMagnet, R"("FullSeason":true,"Season":1,"Episode":2)"),
         instant("dl/c1/Show.S01E02.mkv", "Show.S01E02.mkv", 500, "Show.S01"), e2e::kShowMagnet,
         e2e::kShowMagnet, 0},
        {"magnet, largest file", e2e::request_for(e2e::kShowMagnet),
         instant("dl/c1/Show.S01E01.mkv", "Show.S01E01.mkv", 900, "Show.S01"), e2e::kShowMagnet,
         e2e::kShowMagnet, 0},
        {"link answering a magnet line", e2e::request_for(lb.link("links/magnet")),
         instant("dl/c1/Show.S01E01.mkv", "Show.S01E01.mkv", 900, "Show.S01"), e2e::kShowMagnet,
         lb.link("links/magnet"), 1},
        {"link redirecting to a magnet", e2e::request_for(lb.link("links/redirect")),
         instant("dl/c2/Film.2020.mkv", "Film.2020.mkv", 4831838208, "Film.2020"), e2e::kFilmMagnet,
         lb.link("links/redirect"), 1},
        {"binary torrent", e2e::request_for(lb.link("links/torrent-binary")),
         instant("dl/c4/Show.S02E01.mkv", "Show.S02E01.mkv", 2100, "Show.S02E01.mkv"),
         e2e::kBinaryTorrentMagnet, lb.link("links/torrent-binary"), 1},
        {"text torrent", e2e::request_for(lb.link("links/torrent-text")),
         instant("dl/c3/Show.S03E01.mkv", "Show.S03E01.mkv", 3100, "upload.torrent"), "",
         lb.link("links/torrent-text"), 2},
    };
    for (bool integer_sizes : {false, true})
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.what) +
                         (integer_sizes ? ", integer sizes" : ", string sizes"));
            lb.svc().set_integer_sizes(integer_sizes);
            lb.svc().reset();
            result res = e2e::download(settings, r.request);
            EXPECT_EQ(res.rc, 0) << res.error;
            EXPECT_EQ(res.out, r.out);

            // Counts every link fetch, whichever link it was.
            size_t fetches = 0;
            for (const auto &q : lb.svc().requests())
                if (q.path.rfind("/links/", 0) == 0)
                    ++fetches;
            EXPECT_EQ(fetches, r.link_fetches);

            auto created = e2e::seen(lb.svc(), "/api/transfer/create");
            ASSERT_EQ(created.size(), 1u);
            if (r.created_src.empty()) {
                ASSERT_EQ(created[0].parts.size(), 1u);
                EXPECT_EQ(created[0].parts[0].name, "src");
                EXPECT_EQ(created[0].parts[0].content, kdra_double::text_torrent());
            } else {
                EXPECT_EQ(created[0].content_type, "application/x-www-form-urlencoded");
                EXPECT_EQ(e2e::form_value(created[0].body, "src"), r.created_src);
            }
            auto directdl = e2e::seen(lb.svc(), "/api/transfer/directdl");
            ASSERT_EQ(directdl.size(), 1u);
            // directdl receives the source as given in the request, i.e. the link itself, not the
            // magnet it resolves to. transfer/create receives the resolved magnet.
            EXPECT_EQ(e2e::form_value(directdl[0].body, "src"), r.directdl_src);
            EXPECT_TRUE(e2e::seen(lb.svc(), "/api/transfer/delete").empty());
            EXPECT_EQ(lb.svc().transfers().size(), 3u); // the fixture's two and the new one
        }
}

TEST_F(EndToEnd, DownloadWithoutInstantFile) {
    const std::string plain = R"({"status":"success","id":"N1","name":"Rare","type":"torrent"})";
    // Without KeepInstantOnly, a source with no instant file returns just the creation answer and
    // the transfer stays.
    result kept = e2e::download(settings, e2e::request_for(e2e::kRareMagnet));
    EXPECT_EQ(kept.rc, 0) << kept.error;
    EXPECT_EQ(kept.out, plain);
    EXPECT_EQ(lb.svc().transfers().size(), 3u);

    lb.svc().reset();
    result removed =
        e2e::download(settings, e2e::request_for(e2e::kRareMagnet, R"("KeepInstantOnly":true)"));
    EXPECT_EQ(removed.rc, 0) << removed.error;
    EXPECT_EQ(removed.out, plain);
    auto deleted = e2e::seen(lb.svc(), "/api/transfer/delete");
    ASSERT_EQ(deleted.size(), 1u);
    // The delete names the transfer just created, N1 from the creation answer.
    EXPECT_EQ(deleted[0].body, "id=N1");
    EXPECT_EQ(lb.svc().transfers().size(), 2u);

    // An instant file keeps the transfer whatever KeepInstantOnly says.
    lb.svc().reset();
    result instant =
        e2e::download(settings, e2e::request_for(e2e::kShowMagnet, R"("KeepInstantOnly":true)"));
    EXPECT_EQ(instant.rc, 0) << instant.error;
    EXPECT_TRUE(e2e::seen(lb.svc(), "/api/transfer/delete").empty());
    EXPECT_EQ(lb.svc().transfers().size(), 3u);
}

TEST_F(EndToEnd, DownloadRefusals) {
    // links/hello answers text that is neither a magnet nor a torrent. It is fetched twice,
    // refused with -5, and no creation follows.
    result hello = e2e::download(settings, e2e::request_for(lb.link("links/hello")));
    EXPECT_EQ(hello.rc, -5);
    EXPECT_EQ(hello.error, "Link is not a magnet, a redirect-to-magnet or a torrent file");
    EXPECT_EQ(e2e::seen(lb.svc(), "/links/hello").size(), 2u);
    EXPECT_TRUE(e2e::seen(lb.svc(), "/api/transfer/create").empty());

    lb.svc().reset();
    kdra().kdra_allow_writes(0);
    result gated = e2e::download(settings, e2e::request_for(e2e::kShowMagnet));
    // With writes off, a download returns -7 before sending anything, so the double records no
    // request at all.
    EXPECT_EQ(gated.rc, -7);
    EXPECT_TRUE(lb.svc().requests().empty());
}

TEST_F(EndToEnd, SequentialOperationsReuseOneConnection) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e2e::validate(settings).rc, 0);
        EXPECT_EQ(e2e::list(settings, "transfers").rc, 0);
        EXPECT_EQ(e2e::list(settings, "files").rc, 0);
    }
    // Nine requests over a single connection show that the transport context keeps its connection
    // between operations.
    EXPECT_EQ(lb.svc().requests().size(), 9u);
    EXPECT_EQ(lb.svc().connections(), 1u);
}

TEST_F(EndToEnd, DefaultServiceRootIsTheLibrarys) {
    // The rewrite only applies under kdra_curl's default root; every request
    // above reached the double, so the two roots agree. Checked directly too.
    kdra_curl_options o;
    kdra_curl_options_init(&o);
    // A null api_root leaves the library's own base URL in force, which is the root that
    // rewrite_to redirects to the double.
    EXPECT_EQ(o.api_root, nullptr);
    EXPECT_EQ(std::string(kdra().kdra_base_url()), "https://www.premiumize.me/api/");
    EXPECT_EQ(e2e::validate(settings).rc, 0);
}

} // namespace
