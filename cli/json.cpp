/*
 * Thin wrappers over yyjson. Parsing returns an owning pointer that frees the document. The member
 * getters accept any value and answer "absent" when it is not an object or when the member has
 * another type.
 */
#include "json.h"

#include <cstdio>
#include <cstdlib>

namespace kdra_cli {

json_doc json_parse(std::string_view text) {
    // Flag 0 is yyjson's strict mode. The text need not end in a NUL because its size is passed
    // along.
    return json_doc(yyjson_read(text.data(), text.size(), 0));
}

std::optional<std::string> json_str(yyjson_val *obj, const char *key) {
    yyjson_val *v = yyjson_is_obj(obj) ? yyjson_obj_get(obj, key) : nullptr;
    if (!yyjson_is_str(v))
        return std::nullopt;
    return std::string(yyjson_get_str(v), yyjson_get_len(v));
}

std::optional<int64_t> json_int(yyjson_val *obj, const char *key) {
    yyjson_val *v = yyjson_is_obj(obj) ? yyjson_obj_get(obj, key) : nullptr;
    // Both signed and unsigned integers count; a real number such as 1.0 does not.
    if (yyjson_is_sint(v))
        return yyjson_get_sint(v);
    if (yyjson_is_uint(v))
        return static_cast<int64_t>(yyjson_get_uint(v));
    return std::nullopt;
}

bool json_true(yyjson_val *obj, const char *key) {
    yyjson_val *v = yyjson_is_obj(obj) ? yyjson_obj_get(obj, key) : nullptr;
    return yyjson_is_true(v);
}

std::string json_write(yyjson_val *val) {
    size_t len = 0;
    // yyjson allocates the written text with malloc by default, so it is copied out and then
    // released with free.
    char *text = yyjson_val_write(val, 0, &len);
    if (!text)
        return {};
    std::string out(text, len);
    std::free(text);
    return out;
}

} // namespace kdra_cli
