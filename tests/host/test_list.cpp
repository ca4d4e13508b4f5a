// Listings through the loaded library: the exact text of each listing shape,
// the skipping rules, and the requests each listing sends.
#include <yyjson.h>

#include <algorithm>
#include <string>
#include <vector>

#include "browse_fixture.h"

namespace {

using ListTest = BrowseTest;

// One listing case: `what` labels the trace, `members` is spliced beside "status" into the
// scripted answer, and `expected` is compared byte for byte, so key order, spacing and escaping
// all matter.
struct listing_case {
    const char *what;
    std::string members; // the answer's payload beside "status"
    std::string expected;
};

// A null folder and an empty folder must both give the same fixed two-entry root, naming the
// transfers and files folders, with no transport traffic.
TEST_F(ListTest, RootIsConstantAndSendsNothing) {
    const std::string root = R"([{"name":"transfers","path":"transfers","folder":true,"size":-1},)"
                             R"({"name":"files","path":"files","folder":true,"size":-1}])";
    for (const char *folder : {static_cast<const char *>(nullptr), ""}) {
        call_result r = list(folder);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, root);
    }
    // An empty request log shows that neither root call reached the transport.
    EXPECT_TRUE(io_.requests().empty());
}

// Cases expect each transfer to need a non-empty string name and a non-empty string folder_id. The
// transfer's own id is dropped (x9 never appears). Path, id and locator all become "t" plus
// folder_id, and size is always -1. A missing or non-array "transfers" gives "[]". Elements that
// are not objects or have the wrong types vanish without leaving a comma.
TEST_F(ListTest, TransferShapes) {
    const listing_case cases[] = {
        {"empty array", R"("transfers":[])", "[]"},
        {"no array", "", "[]"},
        {"array is an object", R"("transfers":{"folder_id":"A","name":"n"})", "[]"},
        {"one transfer", R"("transfers":[{"id":"x9","name":"Show S01","folder_id":"Ab3"}])",
         R"([{"name":"Show S01","path":"tAb3","folder":true,"size":-1,"id":"tAb3","locator":"tAb3"}])"},
        {"unusable transfers skipped without stray commas",
         R"("transfers":[{"name":"a","folder_id":null},{"name":"b","folder_id":""},)"
         R"({"name":"c"},{"name":"","folder_id":"D"},{"folder_id":"E"},{},[],"x",7,null,)"
         R"({"name":"f","folder_id":"F1"},{"name":5,"folder_id":"G"},{"name":"h","folder_id":"H1"}])",
         R"([{"name":"f","path":"tF1","folder":true,"size":-1,"id":"tF1","locator":"tF1"},)"
         R"({"name":"h","path":"tH1","folder":true,"size":-1,"id":"tH1","locator":"tH1"}])"},
        {"as the service answers: null members, extra members",
         R"("transfers":[{"id":"xyz321-VREg","name":"Movie (1968) [1080p]","message":null,)"
         R"("status":"finished","progress":0,"folder_id":"-uvw654","file_id":null,)"
         R"("src":"magnet:?xt=urn:btih:abc"},{"id":"q1","name":"Queued","message":null,)"
         R"("status":"queued","progress":0,"folder_id":null,"file_id":null}])",
         R"([{"name":"Movie (1968) [1080p]","path":"t-uvw654","folder":true,"size":-1,)"
         R"("id":"t-uvw654","locator":"t-uvw654"}])"},
        {"first occurrence counts, other members ignored",
         R"("transfers":[{"folder_id":"A1","folder_id":"B1","name":"n","size":99,"status":"x"}])",
         R"([{"name":"n","path":"tA1","folder":true,"size":-1,"id":"tA1","locator":"tA1"}])"},
        {"name escaped, odd folder id escaped the same way everywhere",
         R"("transfers":[{"name":"a\"b\nc\\d","folder_id":"x\"y\\z\u0001/"}])",
         R"([{"name":"a\"b\nc\\d","path":"tx\"y\\z\u0001/","folder":true,"size":-1,)"
         R"("id":"tx\"y\\z\u0001/","locator":"tx\"y\\z\u0001/"}])"},
    };
    // Every case runs against the same fixture, so each one scripts its own transfer/list reply
    // before listing.
    for (const auto &c : cases) {
        // SCOPED_TRACE tags any failure inside this iteration with the case label.
        SCOPED_TRACE(c.what);
        answer("POST", transfers_q, c.members);
        call_result r = list("transfers");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

// The leading slash in "/transfers" still selects the transfers listing. The test expects exactly
// one POST with an empty body sent as a form.
TEST_F(ListTest, TransfersArePostedWithAnEmptyForm) {
    answer("POST", transfers_q, R"("transfers":[])");
    ASSERT_EQ(list("/transfers").code, 0);
    auto reqs = io_.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].url, api(transfers_q));
    EXPECT_EQ(reqs[0].body, "");
    EXPECT_EQ(reqs[0].content_type, "application/x-www-form-urlencoded");
}

// Cases expect a file to need a non-empty string id. Name and path come from the "path" string, or
// from "name" only when "path" is not a string; an empty path string drops the row. Id and locator
// are "f" plus the id. Size is kept only as an integer that fits a signed 64-bit value: 1.5e9,
// "123", an absent size and 18446744073709551615 all give -1, while -5 and 0 pass through.
TEST_F(ListTest, FileShapes) {
    const listing_case cases[] = {
        {"empty array", R"("files":[])", "[]"},
        {"no array", R"("file":[{"id":"Q","path":"p"}])", "[]"},
        {"path wins over name",
         R"("files":[{"id":"Q7","name":"a.mkv","path":"Movies/a.mkv","size":1048576}])",
         R"([{"name":"Movies/a.mkv","path":"Movies/a.mkv","folder":false,"size":1048576,)"
         R"("id":"fQ7","locator":"fQ7"}])"},
        {"empty path is not replaced by the name",
         R"("files":[{"id":"Q8","name":"a.mkv","path":""}])", "[]"},
        {"name when there is no path string",
         R"("files":[{"id":"Q8","name":"a.mkv"},{"id":"Q9","name":"b.mkv","path":3}])",
         R"([{"name":"a.mkv","path":"a.mkv","folder":false,"size":-1,"id":"fQ8","locator":"fQ8"},)"
         R"({"name":"b.mkv","path":"b.mkv","folder":false,"size":-1,"id":"fQ9","locator":"fQ9"}])"},
        {"unusable files skipped without stray commas",
         R"("files":[{"path":"a"},{"id":"","path":"b"},{"id":5,"path":"c"},{"id":"D"},)"
         R"({},[],null,{"id":"E","path":"e"},{"id":"F","name":""},{"id":"G","path":"g"}])",
         R"([{"name":"e","path":"e","folder":false,"size":-1,"id":"fE","locator":"fE"},)"
         R"({"name":"g","path":"g","folder":false,"size":-1,"id":"fG","locator":"fG"}])"},
        {"sizes",
         R"("files":[{"id":"a","path":"a","size":1.5e9},{"id":"b","path":"b","size":"123"},)"
         R"({"id":"c","path":"c"},{"id":"d","path":"d","size":-5},)"
         R"({"id":"e","path":"e","size":9223372036854775807},)"
         R"({"id":"f","path":"f","size":18446744073709551615},{"id":"g","path":"g","size":0}])",
         R"([{"name":"a","path":"a","folder":false,"size":-1,"id":"fa","locator":"fa"},)"
         R"({"name":"b","path":"b","folder":false,"size":-1,"id":"fb","locator":"fb"},)"
         R"({"name":"c","path":"c","folder":false,"size":-1,"id":"fc","locator":"fc"},)"
         R"({"name":"d","path":"d","folder":false,"size":-5,"id":"fd","locator":"fd"},)"
         R"({"name":"e","path":"e","folder":false,"size":9223372036854775807,"id":"fe","locator":"fe"},)"
         R"({"name":"f","path":"f","folder":false,"size":-1,"id":"ff","locator":"ff"},)"
         R"({"name":"g","path":"g","folder":false,"size":0,"id":"fg","locator":"fg"}])"},
        {"names escaped, ordinary ids verbatim, odd ids escaped",
         R"("files":[{"id":"Q-_.~7","path":"say \"hi\"\n\ttab/\u007f\u00e9"},)"
         R"({"id":"a\"b\\c\td","path":"x"}])",
         R"([{"name":"say \"hi\"\n\ttab/\u007f)"
         "\xc3\xa9"
         R"(","path":"say \"hi\"\n\ttab/\u007f)"
         "\xc3\xa9"
         R"(","folder":false,"size":-1,"id":"fQ-_.~7","locator":"fQ-_.~7"},)"
         R"({"name":"x","path":"x","folder":false,"size":-1,"id":"fa\"b\\c\td",)"
         R"("locator":"fa\"b\\c\td"}])"},
    };
    // Each case scripts the item/listall GET reply and then checks the exact listing text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answer("GET", files_q, c.members);
        call_result r = list("files");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.expected);
    }
    // The loop runs over the whole request log, so every request from every case must be the same
    // GET.
    for (const auto &req : io_.requests()) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.url, api(files_q));
    }
}

// Listing "fAb3" asks folder/list for Ab3. A row needs a non-empty string name, and path repeats
// the name. A missing or non-string id leaves the bare "f". Only type exactly "folder" makes a
// folder row. A file row's non-empty string link becomes its locator, otherwise "f" plus id. Size
// is kept on folder rows too, as 42 shows.
TEST_F(ListTest, FolderShapes) {
    const listing_case cases[] = {
        {"empty folder", R"("content":[],"breadcrumbs":[])", "[]"},
        {"no content", R"("breadcrumbs":[{"id":"x","name":"y"}])", "[]"},
        {"folder row", R"("content":[{"id":"D1","name":"Season 1","type":"folder"}])",
         R"([{"name":"Season 1","path":"Season 1","folder":true,"size":-1,"id":"fD1","locator":"fD1"}])"},
        {"file row without link",
         R"("content":[{"id":"F1","name":"e01.mkv","type":"file","size":734003200}])",
         R"([{"name":"e01.mkv","path":"e01.mkv","folder":false,"size":734003200,"id":"fF1",)"
         R"("locator":"fF1"}])"},
        {"file row with link",
         R"("content":[{"id":"F1","name":"e01.mkv","type":"file","size":7,)"
         R"("link":"https://dl.example/a \"b\"/c\\d"}])",
         R"([{"name":"e01.mkv","path":"e01.mkv","folder":false,"size":7,"id":"fF1",)"
         R"("locator":"https://dl.example/a \"b\"/c\\d"}])"},
        {"empty or non-string link falls back",
         R"("content":[{"id":"A","name":"a","link":""},{"id":"B","name":"b","link":null}])",
         R"([{"name":"a","path":"a","folder":false,"size":-1,"id":"fA","locator":"fA"},)"
         R"({"name":"b","path":"b","folder":false,"size":-1,"id":"fB","locator":"fB"}])"},
        {"type is case-sensitive, absent type is a file, folders ignore links",
         R"("content":[{"id":"A","name":"a","type":"Folder"},{"id":"B","name":"b"},)"
         R"({"id":"C","name":"c","type":"folder","size":42,"link":"https://x/c"}])",
         R"([{"name":"a","path":"a","folder":false,"size":-1,"id":"fA","locator":"fA"},)"
         R"({"name":"b","path":"b","folder":false,"size":-1,"id":"fB","locator":"fB"},)"
         R"({"name":"c","path":"c","folder":true,"size":42,"id":"fC","locator":"fC"}])"},
        {"rows without id are listed, without name skipped, no stray commas",
         R"("content":[{"id":"X","name":""},{"id":"Y"},{},7,{"name":"n","type":"folder"},)"
         R"({"name":"m","id":3}])",
         R"([{"name":"n","path":"n","folder":true,"size":-1,"id":"f","locator":"f"},)"
         R"({"name":"m","path":"m","folder":false,"size":-1,"id":"f","locator":"f"}])"},
        {"odd ids escaped, names escaped",
         R"("content":[{"id":"i\"d\n","name":"a\\b\u001f","type":"folder"}])",
         R"([{"name":"a\\b\u001f","path":"a\\b\u001f","folder":true,"size":-1,)"
         R"("id":"fi\"d\n","locator":"fi\"d\n"}])"},
    };
    // The scripted folder_q("Ab3") reply serves every case, because the locator is the same each
    // time.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answer("GET", folder_q("Ab3"), c.members);
        call_result r = list("fAb3");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.expected);
    }
}

// Only the first character of a "t" or "f" locator is removed, so "ffa b/c" asks for "fa b/c". The
// rest is percent-encoded: space becomes %20, slash %2F, and the UTF-8 bytes of é become %C3%A9,
// while ~ . - _ stay as they are.
TEST_F(ListTest, FolderRequestUrls) {
    const struct {
        const char *folder;
        std::string id_param;
    } cases[] = {
        {"tAb3", "Ab3"}, {"fAb3", "Ab3"},           {"f_x", "_x"},
        {"t-1", "-1"},   {"ffa b/c", "fa%20b%2Fc"}, {"fA~.\xc3\xa9", "A~.%C3%A9"},
    };
    // Each case checks only the most recent request, because the log keeps growing across
    // iterations.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        answer("GET", folder_q(c.id_param), R"("content":[])");
        call_result r = list(c.folder);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "[]");
        auto reqs = io_.requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().method, "GET");
        EXPECT_EQ(reqs.back().url, api(folder_q(c.id_param)));
    }
}

// Expected mapping: HTTP 429 gives -3 and HTTP 500 gives -4. An HTTP 200 error status gives -1 for
// "Not logged in" and -2 for "Folder not found". An empty body or a non-object body gives -5. In
// every case the output is error_json of the message, and kdra_last_error returns the same text.
TEST_F(ListTest, ServiceFailuresBecomeErrors) {
    const struct {
        const char *folder;
        std::string method, query;
        int32_t status;
        std::string body;
        // The expected return code of the listing call.
        int32_t code;
        std::string message;
    } cases[] = {
        {"transfers", "POST", transfers_q, 429, "{}", -3, "transfer/list answered HTTP 429"},
        {"files", "GET", files_q, 429, "{}", -3, "item/listall answered HTTP 429"},
        {"fAb3", "GET", folder_q("Ab3"), 500, "{}", -4, "folder/list answered HTTP 500"},
        {"transfers", "POST", transfers_q, 200, R"({"status":"error","message":"Not logged in"})",
         -1, "transfer/list: Premiumize error: Not logged in"},
        {"fAb3", "GET", folder_q("Ab3"), 200, R"({"status":"error","message":"Folder not found"})",
         -2, "folder/list: Premiumize error: Folder not found"},
        {"files", "GET", files_q, 200, "", -5, "item/listall: the API returned no result"},
        {"transfers", "POST", transfers_q, 200, "[1]", -5,
         "transfer/list: response is not a JSON object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // answer_raw sends the body as written with the given HTTP status, instead of adding
        // members beside a success status.
        answer_raw(c.method, c.query, c.status, c.body);
        call_result r = list(c.folder);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, error_json(c.message));
        EXPECT_STREQ(kdra().kdra_last_error(), c.message.c_str());
    }
}

// The scripted POST gives no answer, only an error text. The listing must return -4 and carry the
// transport's text in its output.
TEST_F(ListTest, TransportFailureOfTheTransferPost) {
    scripted_answer a;
    a.method = "POST";
    a.rc = 1;
    a.has_answer = false;
    a.has_error = true;
    a.error = "connection refused";
    io_.add(a);
    call_result r = list("transfers");
    EXPECT_EQ(r.code, -4);
    EXPECT_NE(r.out.find("connection refused"), std::string::npos) << r.out;
}

// A large account lists in one call and the answer is well-formed JSON.
TEST_F(ListTest, HundredThousandFilesInOneCall) {
    // 100000 entries build an answer of several megabytes, so the output must grow well beyond any
    // small fixed buffer.
    const int n = 100000;
    std::string members = R"("files":[)";
    for (int i = 0; i < n; ++i) {
        if (i)
            members += ',';
        // Every path holds escaped quotes, so each of the 100000 names goes through escaping. Size
        // equals the index, so the last entry has size 99999.
        members += R"({"id":"id)" + std::to_string(i) + R"(","path":"Show/\"e)" +
                   std::to_string(i) + R"(\".mkv","size":)" + std::to_string(i) + "}";
    }
    members += "]";
    answer("GET", files_q, members);

    // A null buffer with zero capacity still succeeds; the text is then read back through
    // kdra_result_json.
    ASSERT_EQ(kdra().kdra_list(settings, "files", nullptr, 0), 0);
    std::string out = kdra().kdra_result_json();
    // A separate parse with yyjson proves the output is well-formed, without depending on a byte
    // comparison.
    yyjson_doc *doc = yyjson_read(out.data(), out.size(), 0);
    ASSERT_NE(doc, nullptr);
    yyjson_val *arr = yyjson_doc_get_root(doc);
    ASSERT_TRUE(yyjson_is_arr(arr));
    EXPECT_EQ(yyjson_arr_size(arr), static_cast<size_t>(n));
    yyjson_val *last = yyjson_arr_get_last(arr);
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(last, "path")), "Show/\"e99999\".mkv");
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(last, "locator")), "fid99999");
    // With n = 100000, the last entry's size is n - 1 = 99999.
    EXPECT_EQ(yyjson_get_sint(yyjson_obj_get(last, "size")), n - 1);
    yyjson_doc_free(doc);

    // The same answer into a caller's buffer of exactly the right size.
    std::vector<char> buf(out.size() + 1);
    // A capacity of out.size() + 1 fits the text and its terminator exactly, so the call must
    // succeed.
    EXPECT_EQ(kdra().kdra_list(settings, "files", buf.data(), static_cast<int32_t>(buf.size())), 0);
    EXPECT_EQ(std::string(buf.data()), out);
    EXPECT_EQ(kdra().kdra_result_json(), out);
    // Again, now that the thread's last result is as long.
    std::fill(buf.begin(), buf.end(), 'z');
    EXPECT_EQ(kdra().kdra_list(settings, "files", buf.data(), static_cast<int32_t>(buf.size())), 0);
    EXPECT_EQ(std::string(buf.data()), out);
    EXPECT_EQ(kdra().kdra_result_json(), out);
    // Three kdra_list calls each send one GET to files_q, so the log holds three requests.
    EXPECT_EQ(io_.requests().size(), 3u);
}

} // namespace
