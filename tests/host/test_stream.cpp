// Stream URL resolution through the loaded library: direct links, item ids,
// and entries handed back exactly as the listings wrote them.
#include <yyjson.h>

#include <string>
#include <vector>

#include "browse_fixture.h"

namespace {

using StreamTest = BrowseTest;

TEST_F(StreamTest, DirectLinkNeedsNoRequest) {
    const struct {
        const char *entry;
        std::string expected;
    } cases[] = {
        {R"({"locator":"https://dl.example/a.mkv","id":"fQ7"})",
         R"({"url":"https://dl.example/a.mkv","name":"","size":-1})"},
        {R"({"locator":"","link":"L"})", R"({"url":"L","name":"","size":-1})"},
        {R"({"locator":5,"path":"Movies/a.mkv"})", R"({"url":"Movies/a.mkv","name":"","size":-1})"},
        // Starts like a locator but is a URL.
        {R"({"link":"ftp://host/a b"})", R"({"url":"ftp://host/a b","name":"","size":-1})"},
        // Too short, or not an identifier character after the prefix.
        {R"({"locator":"f"})", R"({"url":"f","name":"","size":-1})"},
        {R"({"locator":"f.x"})", R"({"url":"f.x","name":"","size":-1})"},
        {R"({"link":"http://x/\"q\"\\/"})", R"({"url":"http://x/\"q\"\\/","name":"","size":-1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        call_result r = stream(c.entry);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.expected);
    }
    // No case may reach the transport.
    EXPECT_TRUE(io_.requests().empty());
}

// An answer that outgrows a small buffer while a text is being escaped is
// kept whole for kdra_result_json(), at every buffer size.
TEST_F(StreamTest, AnswerOutgrowingTheBufferMidTextIsKeptWhole) {
    // Each link is full of characters that expand when escaped, so the buffer overflows partway
    // through an escape sequence.
    const char *entries[] = {
        R"({"link":"\"\n\t\u0001\u0002\u0003\u0004\"\\\b\f"})",
        R"({"link":"a\"\n\t\u0000tail after the end"})",
        R"({"link":"\u00ff\ud83d\ude00\u001f\u001f\u001f\u001f\u001f\u001f"})",
    };
    for (const char *entry : entries) {
        SCOPED_TRACE(entry);
        // The reference answer is fetched with the helper's default capacity.
        const call_result whole = stream(entry);
        ASSERT_EQ(whole.code, 0);
        // The loop includes cap equal to the answer's length, which leaves no room for the
        // terminator, so that case must fail with -9 too.
        for (size_t cap = 1; cap <= whole.out.size(); ++cap) {
            SCOPED_TRACE(cap);
            call_result r = stream(entry, cap);
            EXPECT_EQ(r.code, -9);
            EXPECT_EQ(r.out, "");
            // After every failed call, the stored result must still equal the full answer, not a
            // truncated one.
            EXPECT_EQ(whole.out, kdra().kdra_result_json());
        }
    }
}

// Cases expect url to come from "link", name to be used only when it is a string, and size only
// when it is an integer within the signed 64-bit range. With a duplicated "link", the first one
// wins.
TEST_F(StreamTest, ItemResolvedThroughDetails) {
    const struct {
        const char *what;
        std::string members;
        std::string expected;
    } cases[] = {
        {"all members", R"("id":"Q7","name":"a.mkv","size":1048576,"link":"L")",
         R"({"url":"L","name":"a.mkv","size":1048576})"},
        {"no name", R"("size":1,"link":"L")", R"({"url":"L","name":"","size":1})"},
        {"real size", R"("name":"n","size":1.5e9,"link":"L")",
         R"({"url":"L","name":"n","size":-1})"},
        {"string size", R"("name":7,"size":"1048576","link":"L")",
         R"({"url":"L","name":"","size":-1})"},
        {"size beyond the signed range", R"("size":18446744073709551615,"link":"L")",
         R"({"url":"L","name":"","size":-1})"},
        {"escaping", R"("name":"a\"b","link":"https://x/a\"b\\c/d")",
         R"({"url":"https://x/a\"b\\c/d","name":"a\"b","size":-1})"},
        {"first occurrence", R"("link":"L1","link":"L2")", R"({"url":"L1","name":"","size":-1})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        answer("GET", details_q("Q7"), c.members);
        call_result r = stream(R"({"item_id":"Q7"})");
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, c.expected);
        auto reqs = io_.requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().method, "GET");
        EXPECT_EQ(reqs.back().url, api(details_q("Q7")));
    }
}

// Which identifier each entry sends to item/details.
TEST_F(StreamTest, EntryToItemId) {
    // Cases expect a locator, link or path shaped like "f"/"t" plus identifier to lose its first
    // character. An "id" loses a leading "f" if it has one. An empty or non-string id falls
    // through to item_id, which is sent as given even when it starts with "f". The chosen value is
    // percent-encoded, so "fa/b" sends "a%2Fb".
    const struct {
        const char *entry;
        std::string id_param;
    } cases[] = {
        {R"({"locator":"fQ7"})", "Q7"},
        {R"({"locator":"tAb3","path":"tAb3"})", "Ab3"},
        {R"({"link":"f_1"})", "_1"},
        {R"({"path":"t-2"})", "-2"},
        {R"({"id":"fQ7"})", "Q7"},
        {R"({"id":"Q7"})", "Q7"},
        {R"({"id":"","item_id":"Q7"})", "Q7"},
        {R"({"id":7,"item_id":"Q7"})", "Q7"},
        {R"({"item_id":"fQ7"})", "fQ7"}, // the service's own id, unchanged
        {R"({"item_id":"a b"})", "a%20b"},
        {R"({"locator":null,"link":"","path":{},"id":"fa/b"})", "a%2Fb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry);
        answer("GET", details_q(c.id_param), R"("link":"L")");
        call_result r = stream(c.entry);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, R"({"url":"L","name":"","size":-1})");
        auto reqs = io_.requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().url, api(details_q(c.id_param)));
    }
}

// Cases expect -8 for anything that is not a parseable JSON object, including null, a truncated
// object and a trailing comma. No usable field, an item/details answer without a non-empty string
// link, and a service error all give -2. HTTP 401 gives -1.
TEST_F(StreamTest, Failures) {
    const struct {
        const char *entry;
        std::string details; // item/details answer for Q7, "" for none
        int32_t status;
        int32_t code;
        std::string message;
    } cases[] = {
        {nullptr, "", 200, -8, "entry is not a JSON object"},
        {"[]", "", 200, -8, "entry is not a JSON object"},
        {R"("x")", "", 200, -8, "entry is not a JSON object"},
        {"{", "", 200, -8, "entry is not a JSON object"},
        {R"({"locator":"L",})", "", 200, -8, "entry is not a JSON object"},
        {"{}", "", 200, -2, "entry has no locator/link/path/id"},
        {R"({"name":"a.mkv","item_id":""})", "", 200, -2, "entry has no locator/link/path/id"},
        {R"({"id":"Q7"})", R"({"status":"success","link":""})", 200, -2,
         "item/details returned no link"},
        {R"({"id":"Q7"})", R"({"status":"success","link":null,"name":"a"})", 200, -2,
         "item/details returned no link"},
        {R"({"id":"Q7"})", R"({"status":"success"})", 200, -2, "item/details returned no link"},
        {R"({"id":"Q7"})", R"({"status":"error","message":"Invalid id"})", 200, -2,
         "item/details: Premiumize error: Invalid id"},
        {R"({"id":"Q7"})", "{}", 401, -1, "item/details answered HTTP 401"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // Cases with no details script nothing, since they are expected to fail before any
        // request.
        if (!c.details.empty())
            answer_raw("GET", details_q("Q7"), c.status, c.details);
        call_result r = stream(c.entry);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, error_json(c.message));
    }
}

// Each element of a listing's JSON array, written back out as the host
// would hand it in.
std::vector<std::string> entries_of(const std::string &listing) {
    // Each element is written back compactly with the default allocator, so entries match the text
    // a host would pass in.
    std::vector<std::string> out;
    yyjson_doc *doc = yyjson_read(listing.data(), listing.size(), 0);
    // EXPECT_NE records a parse failure but lets the helper return an empty list instead of
    // aborting.
    EXPECT_NE(doc, nullptr) << listing;
    if (!doc)
        return out;
    yyjson_val *arr = yyjson_doc_get_root(doc);
    size_t i, n;
    yyjson_val *e;
    yyjson_arr_foreach(arr, i, n, e) {
        // Text from yyjson_val_write with no allocator comes from malloc, so it is released with
        // free after copying.
        char *text = yyjson_val_write(e, 0, nullptr);
        out.emplace_back(text);
        free(text);
    }
    yyjson_doc_free(doc);
    return out;
}

// Every file of every listing, handed back unchanged, streams: a download
// link directly, anything else through item/details with the bare id.
TEST_F(StreamTest, ListedFilesRoundTrip) {
    // The files listing gives locators fQ7 and f plus an id with a quote in it. The folder listing
    // gives fF1, a direct link for F2, and a folder row D1.
    answer("GET", files_q,
           R"("files":[{"id":"Q7","path":"Movies/a.mkv","size":5},)"
           R"({"id":"odd\"id","name":"b.mkv"}])");
    answer("GET", folder_q("Ab3"),
           R"("content":[{"id":"F1","name":"e01.mkv","type":"file"},)"
           R"({"id":"F2","name":"e02.mkv","type":"file","link":"https://dl.example/e02.mkv"},)"
           R"({"id":"D1","name":"Extras","type":"folder"}])");
    answer("GET", details_q("Q7"), R"("name":"a.mkv","size":5,"link":"https://dl/Q7")");
    // The quote in the odd id reaches item/details percent-encoded as %22.
    answer("GET", details_q("odd%22id"), R"("name":"b.mkv","size":6,"link":"https://dl/odd")");
    answer("GET", details_q("F1"), R"("name":"e01.mkv","size":7,"link":"https://dl/F1")");

    call_result files = list("files");
    ASSERT_EQ(files.code, 0);
    call_result folder = list("fAb3");
    ASSERT_EQ(folder.code, 0);
    std::vector<std::string> got;
    for (const auto &listing : {files.out, folder.out}) {
        for (const auto &entry : entries_of(listing)) {
            // Only file rows are streamed, so the Extras folder row never sends a request.
            if (entry.find(R"("folder":false)") == std::string::npos)
                continue;
            call_result r = stream(entry.c_str());
            EXPECT_EQ(r.code, 0) << entry;
            got.push_back(r.out);
        }
    }
    const std::vector<std::string> expected = {
        R"({"url":"https://dl/Q7","name":"a.mkv","size":5})",
        R"({"url":"https://dl/odd","name":"b.mkv","size":6})",
        R"({"url":"https://dl/F1","name":"e01.mkv","size":7})",
        R"({"url":"https://dl.example/e02.mkv","name":"","size":-1})",
    };
    // Order follows the loop: files-listing entries first, then folder entries in row order. The
    // direct link keeps an empty name and size -1.
    EXPECT_EQ(got, expected);
    // Two listings and three details; the direct link cost nothing.
    EXPECT_EQ(io_.requests().size(), 5u);
}

// A transfer entry and a folder entry name storage folders; handed to the
// stream call they ask item/details about the folder's bare id.
TEST_F(StreamTest, ListedFoldersAskDetailsAboutTheBareId) {
    // The transfer becomes the entry with locator "tAb3", which asks item/details about Ab3.
    answer("POST", transfers_q, R"("transfers":[{"name":"Show","folder_id":"Ab3"}])");
    answer_raw("GET", details_q("Ab3"), 200, R"({"status":"success","name":"Show"})");
    call_result t = list("transfers");
    ASSERT_EQ(t.code, 0);
    auto entries = entries_of(t.out);
    ASSERT_EQ(entries.size(), 1u);
    call_result r = stream(entries[0].c_str());
    // The details answer has no link, so the call ends with -2.
    EXPECT_EQ(r.code, -2);
    EXPECT_EQ(r.out, error_json("item/details returned no link"));
    EXPECT_EQ(io_.requests().back().url, api(details_q("Ab3")));
}

} // namespace
