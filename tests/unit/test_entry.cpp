// The entry reader's outputs and the locator form, tested directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ops/entry.h"
#include "service/envelope.h"
#include "service/transfer.h"

namespace {

// Covers kdra_is_locator and kdra_entry_link. kdra_is_locator accepts text whose first character
// is a lower-case f or t and whose second is an ASCII letter, digit, '_' or '-'. kdra_entry_link
// reads a JSON entry and gives either a link or an item id, with the length of whichever it sets.
// Keys are tried in a fixed order: locator, link, path, then id and item_id. Only a non-empty
// string at a key's first occurrence counts. A locator-form value yields an item id with its
// prefix stripped, except under item_id, where the value is kept whole.
TEST(LocatorForm, PrefixThenIdentifierCharacter) {
    const struct {
        const char *text;
        bool locator;
    } cases[] = {
        {"fAb3", true}, {"tAb3", true}, {"f_x", true},  {"t-1", true},  {"f9", true},
        {"f", false},   {"t", false},   {"f/x", false}, {"f.x", false}, {"fé", false},
        {"", false},    {"Ab3", false}, {"F1", false},  {"T1", false},  {nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(kdra_is_locator(c.text), c.locator);
    }
}

struct entry_case {
    const char *entry;
    // 0 on success, -2 when no key gives a usable string, -8 when the text is not a single JSON
    // object.
    int code;
    const char *link;    // expected link output, or NULL
    const char *item_id; // expected item id output, or NULL
    const char *message; // expected message on failure
};

TEST(EntryLink, PrecedenceAndOutputs) {
    // Key order decides, not position: in the item_id/id/path/locator case, locator still wins.
    const entry_case cases[] = {
        {R"({"locator":"L","id":"x"})", 0, "L", nullptr, ""},
        {R"({"locator":"","link":"L"})", 0, "L", nullptr, ""},
        {R"({"locator":5,"path":"P"})", 0, "P", nullptr, ""},
        {R"({"path":"P","link":"K"})", 0, "K", nullptr, ""},
        {R"({"locator":"https://x/fQ7"})", 0, "https://x/fQ7", nullptr, ""},
        {R"({"locator":"ftp://x/y"})", 0, "ftp://x/y", nullptr, ""},
        {R"({"locator":"fQ7","link":"https://x"})", 0, nullptr, "Q7", ""},
        {R"({"path":"tAb3"})", 0, nullptr, "Ab3", ""},
        {R"({"locator":"f"})", 0, "f", nullptr, ""},
        {R"({"id":"Q7"})", 0, nullptr, "Q7", ""},
        {R"({"id":"fQ7"})", 0, nullptr, "Q7", ""},
        {R"({"id":"f"})", 0, nullptr, "f", ""},
        {R"({"id":"","item_id":"Q7"})", 0, nullptr, "Q7", ""},
        {R"({"id":7,"item_id":"fQ7"})", 0, nullptr, "fQ7", ""},
        {R"({"locator":"A","locator":"B"})", 0, "A", nullptr, ""},
        // Only a key's first occurrence counts, wherever the later one stands.
        {R"({"locator":5,"link":"K","locator":"L"})", 0, "K", nullptr, ""},
        {R"({"id":"","id":"Q7","item_id":"Q8"})", 0, nullptr, "Q8", ""},
        {R"({"item_id":"Q8","id":"Q7","path":"P","locator":"L"})", 0, "L", nullptr, ""},
        {R"({"idx":"Q7","lin":"K","Link":"K","item_id":"Q8"})", 0, nullptr, "Q8", ""},
        {R"({"name":"a.mkv"})", -2, nullptr, nullptr, "entry has no locator/link/path/id"},
        {"{}", -2, nullptr, nullptr, "entry has no locator/link/path/id"},
        {R"({"locator":null,"link":[],"path":{},"id":1,"item_id":""})", -2, nullptr, nullptr,
         "entry has no locator/link/path/id"},
        {"[]", -8, nullptr, nullptr, "entry is not a JSON object"},
        {R"("x")", -8, nullptr, nullptr, "entry is not a JSON object"},
        {"not json", -8, nullptr, nullptr, "entry is not a JSON object"},
        {"{\"id\":\"Q7\"} //", -8, nullptr, nullptr, "entry is not a JSON object"},
        {nullptr, -8, nullptr, nullptr, "entry is not a JSON object"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entry ? c.entry : "(null)");
        kdra_small_doc doc;
        // Both outputs start as "(unset)", so the test shows that the reader sets each one, either
        // to text or to a null pointer.
        kdra_text link{"(unset)", 7};
        kdra_text item_id{"(unset)", 7};
        char msg[768] = "";
        // A null entry is passed with length 0, and the reader refuses it with -8.
        EXPECT_EQ(kdra_entry_link(c.entry, c.entry ? std::strlen(c.entry) : 0, &doc, &link,
                                  &item_id, msg, sizeof msg),
                  c.code);
        // The length given with each output is that of its text.
        auto shown = [](kdra_text t) {
            return t.s ? std::string(t.s, t.n) : std::string("(none)");
        };
        EXPECT_EQ(shown(link), c.link ? c.link : "(none)");
        EXPECT_EQ(shown(item_id), c.item_id ? c.item_id : "(none)");
        EXPECT_STREQ(msg, c.message);
    }
}

} // namespace
