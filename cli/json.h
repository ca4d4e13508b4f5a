// Small helpers over yyjson for reading the library's answers and the
// command's input files, and for writing the JSON the command hands in.
#pragma once

#include <yyjson.h>

#include "text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kdra_cli {

struct doc_free {
    void operator()(yyjson_doc *doc) const { yyjson_doc_free(doc); }
};
using json_doc = std::unique_ptr<yyjson_doc, doc_free>;

// Strict JSON; null when the text does not parse.
json_doc json_parse(std::string_view text);

// Member lookups; a member of another type counts as absent.
std::optional<std::string> json_str(yyjson_val *obj, const char *key);
std::optional<int64_t> json_int(yyjson_val *obj, const char *key);
bool json_true(yyjson_val *obj, const char *key);

// A value as compact JSON text ("" when it cannot be written).
std::string json_write(yyjson_val *val);

// `text` as a JSON string literal, quotes included.
using kdra_common::json_quote;

} // namespace kdra_cli
