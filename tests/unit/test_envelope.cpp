// The service's envelope: strict parsing, first occurrence of a key, and the
// mapping of failure words to result codes and messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/result.h"
#include "ops/entry.h"
#include "service/envelope.h"
#include "service/transfer.h"

namespace {

struct outcome {
    int rc;
    std::string msg;
    bool doc;
};

// Seeds doc and root with the non-null pointer value 1 and the buffer with "untouched". The checks
// can then show that the parser writes both outputs on every path and leaves the buffer alone on
// success. On success, root must be an object and must be the document's own root. On failure,
// both outputs must come back null.
outcome envelope(const std::string &text) {
    yyjson_doc *doc = reinterpret_cast<yyjson_doc *>(1);
    yyjson_val *root = reinterpret_cast<yyjson_val *>(1);
    // Large enough that no expected message in the tables below is cut, so a cut would show up as
    // a mismatch rather than be hidden by the buffer.
    char msg[768] = "untouched";
    int rc = kdra_parse_envelope(text.data(), text.size(), &doc, &root, msg, sizeof msg);
    // The doc flag is taken before any free, and it only records whether the parser handed out a
    // document pointer.
    outcome o{rc, msg, doc != nullptr};
    if (rc == 0) {
        EXPECT_NE(nullptr, doc);
        EXPECT_TRUE(yyjson_is_obj(root));
        EXPECT_EQ(yyjson_doc_get_root(doc), root);
    } else {
        EXPECT_EQ(nullptr, doc) << text;
        EXPECT_EQ(nullptr, root) << text;
    }
    // Only a document from a successful parse is freed. On failure, null is passed, so the
    // sentinel value 1 is never freed even if the parser left it in place.
    yyjson_doc_free(rc == 0 ? doc : nullptr);
    return o;
}

// Each row gives input text, expected result code and expected message. Text that is not exactly
// one JSON object gives "not a JSON object". An empty input, or a missing or non-string "status",
// gives "no result". An error envelope is grouped first by leading message words, then by code.
// For example, code "authentication_failed" with message "Folder not found" yields -1, because the
// authentication group is checked before not found.
TEST(Envelope, Table) {
    const struct {
        std::string text;
        int rc;
        const char *msg; // for rc 0: the message buffer stays untouched
    } cases[] = {
        {R"({"status":"success"})", 0, "untouched"},
        {R"({"status":"success","content":[1,2]})", 0, "untouched"},
        {" \n{\"status\":\"success\"}\t", 0, "untouched"},
        // Shape
        {"", -5, "the API returned no result"},
        {"[]", -5, "response is not a JSON object"},
        {"42", -5, "response is not a JSON object"},
        {"null", -5, "response is not a JSON object"},
        {"not json", -5, "response is not a JSON object"},
        {R"({"status":"success",})", -5, "response is not a JSON object"},
        {"{\"status\":\"success\"} /* c */", -5, "response is not a JSON object"},
        {"{\"status\":\"success\"}{}", -5, "response is not a JSON object"},
        {"{\"status\":\"succ\xff\"}", -5, "response is not a JSON object"},
        {R"({"a":NaN,"status":"success"})", -5, "response is not a JSON object"},
        {"{}", -5, "the API returned no result"},
        {R"({"status":true})", -5, "the API returned no result"},
        {R"({"status":null})", -5, "the API returned no result"},
        {R"({"Status":"success"})", -5, "the API returned no result"},
        // Status words
        {R"({"status":"Success"})", -5, "Premiumize error: (no message)"},
        {R"({"status":"success "})", -5, "Premiumize error: (no message)"},
        {R"({"status":"success\u0000"})", -5, "Premiumize error: (no message)"},
        {R"({"status":"error"})", -5, "Premiumize error: (no message)"},
        // First occurrence counts
        {R"({"status":"error","status":"success"})", -5, "Premiumize error: (no message)"},
        {R"({"status":"success","status":"error"})", 0, "untouched"},
        {R"({"status":"error","message":"Folder not found","message":"Invalid api key"})", -2,
         "Premiumize error: Folder not found"},
        // Examples
        {R"({"status":"error","code":"authentication_failed","message":"Invalid api key"})", -1,
         "Premiumize error authentication_failed: Invalid api key"},
        {R"({"status":"error","message":"Folder not found"})", -2,
         "Premiumize error: Folder not found"},
        {R"({"status":"error","code":"space_exceeded"})", -3,
         "Premiumize error space_exceeded: (no message)"},
        // Group precedence: authentication, then limit, then not found
        {R"({"status":"error","code":"authentication_failed","message":"Folder not found"})", -1,
         "Premiumize error authentication_failed: Folder not found"},
        {R"({"status":"error","code":"limit_exceeded","message":"File not found"})", -3,
         "Premiumize error limit_exceeded: File not found"},
        {R"({"status":"error","code":"limit_exceeded","message":"Invalid api key"})", -1,
         "Premiumize error limit_exceeded: Invalid api key"},
        {R"({"status":"error","code":"not_found","message":"You have reached the cap"})", -3,
         "Premiumize error not_found: You have reached the cap"},
        // Prefix matches, case-sensitive
        {R"({"status":"error","code":"x","message":"API key is wrong"})", -1,
         "Premiumize error x: API key is wrong"},
        {R"({"status":"error","message":"Not logged in."})", -1,
         "Premiumize error: Not logged in."},
        {R"({"status":"error","message":"Limitless"})", -3, "Premiumize error: Limitless"},
        {R"({"status":"error","message":"No such thing"})", -2, "Premiumize error: No such thing"},
        {R"({"status":"error","message":"Invalid ID given here"})", -2,
         "Premiumize error: Invalid ID given here"},
        {R"({"status":"error","message":"Invalid id"})", -2, "Premiumize error: Invalid id"},
        {R"({"status":"error","message":"Transfer not found"})", -2,
         "Premiumize error: Transfer not found"},
        {R"({"status":"error","message":"file not found"})", -5,
         "Premiumize error: file not found"},
        {R"({"status":"error","message":"api key"})", -5, "Premiumize error: api key"},
        {R"({"status":"error","message":" Limit"})", -5, "Premiumize error:  Limit"},
        {R"({"status":"error","message":"Invali"})", -5, "Premiumize error: Invali"},
        // Codes must match whole
        {R"({"status":"error","code":"authentication_failed_x"})", -5,
         "Premiumize error authentication_failed_x: (no message)"},
        {R"({"status":"error","code":"Limit_exceeded"})", -5,
         "Premiumize error Limit_exceeded: (no message)"},
        {R"({"status":"error","code":"authentication_failed\u0000"})", -5,
         "Premiumize error authentication_failed: (no message)"},
        // Wrong member types count as absent
        {R"({"status":"error","message":42})", -5, "Premiumize error: (no message)"},
        {R"({"status":"error","message":{"a":"Invalid api key"}})", -5,
         "Premiumize error: (no message)"},
        {R"({"status":"error","code":["authentication_failed"],"message":"x"})", -5,
         "Premiumize error: x"},
        {R"({"status":"error","code":"","message":""})", -5, "Premiumize error: (no message)"},
        {R"({"status":"error","code":"c"})", -5, "Premiumize error c: (no message)"},
    };
    // The input text is streamed into each failure so a broken row can be found in the table.
    for (const auto &c : cases) {
        outcome o = envelope(c.text);
        EXPECT_EQ(c.rc, o.rc) << c.text;
        EXPECT_EQ(c.msg, o.msg) << c.text;
    }
}

// Every stable code the service documents, as it answers them: HTTP 200 with
// an error envelope. The code decides the group; the message line keeps its
// format.
TEST(Envelope, DocumentedCodes) {
    // Each documented code is paired with the group constant it must map to when it appears in an
    // error envelope.
    const struct {
        const char *code;
        int rc;
    } cases[] = {
        {"authentication_failed", KDRA_E_AUTH},
        {"rate_limit_reached", KDRA_E_LIMIT},
        {"account_limit_reached", KDRA_E_LIMIT},
        {"service_limit_reached", KDRA_E_LIMIT},
        {"not_found", KDRA_E_NOT_FOUND},
        {"transient_error", KDRA_E_TRANSPORT},
        {"link_generation_failed", KDRA_E_TRANSPORT},
        {"service_down", KDRA_E_TRANSPORT},
        {"semi_permanent_error", KDRA_E_FAILED},
        {"service_unsupported", KDRA_E_FAILED},
        {"permission_denied", KDRA_E_FAILED},
        {"invalid_request", KDRA_E_FAILED},
        {"permanent_error", KDRA_E_FAILED},
        {"unknown_error", KDRA_E_FAILED},
    };
    for (const auto &c : cases) {
        // "message" is placed before "code", so member order does not decide the result. For
        // "not_found" the text is {"status":"error","message":"text","code":"not_found"}, and the
        // expected line is "... error not_found: text".
        std::string text =
            std::string(R"({"status":"error","message":"text","code":")") + c.code + "\"}";
        outcome o = envelope(text);
        EXPECT_EQ(c.rc, o.rc) << c.code;
        EXPECT_EQ(std::string("Premiumize error ") + c.code + ": text", o.msg);

        // kdra_envelope_code is checked directly on a root read by kdra_json_read, so it must
        // agree with the code kdra_parse_envelope returns for the same text.
        yyjson_doc *doc = kdra_json_read(text.data(), text.size());
        EXPECT_EQ(c.rc, kdra_envelope_code(yyjson_doc_get_root(doc))) << c.code;
        yyjson_doc_free(doc);
    }
    // The groups keep their order: authentication words before a later code.
    EXPECT_EQ(KDRA_E_AUTH,
              envelope(R"({"status":"error","code":"not_found","message":"Invalid api key"})").rc);
    // transient_error alone maps to the transport group, but the message word "Limit" belongs to
    // an earlier group and wins.
    EXPECT_EQ(KDRA_E_LIMIT,
              envelope(R"({"status":"error","code":"transient_error","message":"Limit"})").rc);
    // "No such file" matches the not-found words, which outrank the transport group that
    // service_down would give.
    EXPECT_EQ(KDRA_E_NOT_FOUND,
              envelope(R"({"status":"error","code":"service_down","message":"No such file"})").rc);
}

// A null text is treated as empty input even when the length is 5, so the message is "no result"
// rather than a parse error.
TEST(Envelope, NullTextAndLengthBoundedInput) {
    yyjson_doc *doc = nullptr;
    yyjson_val *root = nullptr;
    char msg[64];
    EXPECT_EQ(-5, kdra_parse_envelope(nullptr, 5, &doc, &root, msg, sizeof msg));
    EXPECT_STREQ("the API returned no result", msg);
    // Only len bytes are read; the text need not end there.
    const char *text = "{\"status\":\"success\"}trailing garbage";
    // The first 20 bytes are exactly {"status":"success"}, so the trailing bytes are never seen.
    // With 19 bytes the closing brace is lost and the parse fails.
    ASSERT_EQ(0, kdra_parse_envelope(text, 20, &doc, &root, msg, sizeof msg));
    yyjson_doc_free(doc);
    EXPECT_EQ(-5, kdra_parse_envelope(text, 19, &doc, &root, msg, sizeof msg));
    EXPECT_STREQ("response is not a JSON object", msg);
}

// A capacity of 10 leaves room for 9 characters and a terminating NUL. The '#' at index 10 shows
// nothing is written past the given capacity, even though the array is larger.
TEST(Envelope, MessageIsCutToCapacity) {
    yyjson_doc *doc = nullptr;
    yyjson_val *root = nullptr;
    char msg[20];
    std::memset(msg, '#', sizeof msg);
    std::string text = R"({"status":"error","message":"Folder not found"})";
    EXPECT_EQ(-2, kdra_parse_envelope(text.data(), text.size(), &doc, &root, msg, 10));
    EXPECT_STREQ("Premiumiz", msg);
    EXPECT_EQ('#', msg[10]);
}

// Wraps kdra_parse_success, which adds a label to failure messages. The zero-filled buffer makes a
// success read back as an empty string, since nothing is written on that path.
outcome labelled(const std::string &text, const char *label, size_t cap = 2048) {
    yyjson_doc *doc = nullptr;
    yyjson_val *root = nullptr;
    std::string msg(cap, '\0');
    int rc = kdra_parse_success(text.data(), text.size(), &doc, &root, label, msg.data(), cap);
    yyjson_doc_free(doc);
    // The doc flag only compares the pointer value after the free; the document is not read again.
    return {rc, msg.c_str(), doc != nullptr};
}

// On success the code is 0, the message stays empty, and a document is returned. On failure the
// message becomes the label, ": ", then the envelope message.
TEST(Envelope, SuccessLabelsItsFailures) {
    outcome ok = labelled(R"({"status":"success"})", "account/info");
    EXPECT_EQ(0, ok.rc);
    EXPECT_EQ("", ok.msg);
    EXPECT_TRUE(ok.doc);

    outcome none = labelled("{}", "item/details");
    EXPECT_EQ(-5, none.rc);
    EXPECT_EQ("item/details: the API returned no result", none.msg);

    outcome auth =
        labelled(R"({"status":"error","code":"authentication_failed","message":"Invalid api key"})",
                 "account/info");
    EXPECT_EQ(-1, auth.rc);
    EXPECT_EQ("account/info: Premiumize error authentication_failed: Invalid api key", auth.msg);
    // A failed envelope hands out no document, so the caller has nothing to free.
    EXPECT_FALSE(auth.doc);
}

// The envelope message is cut to 511 characters before "folder/list: " is put in front, so the
// label never pushes the service text out. With capacity 16, the 13-character label plus "Pr"
// fills 15 characters before the terminating NUL.
TEST(Envelope, LongServiceMessageIsCutBeforeTheLabel) {
    std::string words(700, 'w');
    std::string text = R"({"status":"error","message":")" + words + "\"}";
    outcome o = labelled(text, "folder/list");
    EXPECT_EQ(-5, o.rc);
    std::string full = "Premiumize error: " + words;
    EXPECT_EQ("folder/list: " + full.substr(0, 511), o.msg);

    outcome cut = labelled(text, "folder/list", 16);
    EXPECT_EQ("folder/list: Pr", cut.msg);
}

} // namespace
