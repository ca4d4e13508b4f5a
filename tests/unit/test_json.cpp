// The short-text reader: texts parsed in the record's own area read exactly
// as those parsed on the heap, up to the area's limit and past it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/json.h"

namespace {

// The document written back compactly, or "(none)".
std::string written(yyjson_doc *doc) {
    if (!doc)
        return "(none)";
    char *text = yyjson_write(doc, 0, nullptr);
    std::string s = text ? text : "(write failed)";
    free(text);
    return s;
}

// An object with n members whose values hold escapes, numbers and nesting.
std::string object_of(size_t n) {
    std::string s = "{";
    for (size_t i = 0; i < n; ++i)
        s += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":[\"v\\u00e9\\n" +
             std::to_string(i) + "\"," + std::to_string(i * 1000003) + ",{\"x\":null}]";
    return s + "}";
}

TEST(SmallDoc, ReadsAsTheHeapReaderAtEverySize) {
    // From a few bytes to well past the area, where it hands over to the heap.
    for (size_t n : {0u, 1u, 5u, 20u, 40u, 60u, 80u, 120u, 400u}) {
        const std::string text = object_of(n);
        SCOPED_TRACE(text.size());
        kdra_small_doc small;
        kdra_doc_owner heap(kdra_json_read(text.data(), text.size()));
        ASSERT_NE(heap.get(), nullptr);
        yyjson_doc *doc = small.read(text.data(), text.size());
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(written(doc), written(heap.get()));
        // Read again into the same record: the earlier document is let go.
        ASSERT_NE(small.read(text.data(), text.size()), nullptr);
        EXPECT_EQ(written(small.read("[1]", 3)), "[1]");
    }
}

TEST(SmallDoc, StrictAsTheHeapReader) {
    for (const char *text : {"{} x", "{\"a\":1,}", "[1] //", "", "{\"a\":tru}", "\"\\x\""}) {
        SCOPED_TRACE(text);
        kdra_small_doc small;
        EXPECT_EQ(small.read(text, std::strlen(text)), nullptr);
        EXPECT_EQ(small.root(), nullptr);
    }
}

} // namespace
