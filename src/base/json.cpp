// Strict, read-only JSON access shared by every reader of host and service JSON.
#include "base/json.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

namespace {
void *alc_malloc(void *, size_t n) {
    return kdra_malloc(n);
}
void *alc_realloc(void *, void *p, size_t, size_t n) {
    return kdra_realloc(p, n);
}
void alc_free(void *, void *p) {
    std::free(p);
}
} // namespace

const yyjson_alc kdra_json_alc = {alc_malloc, alc_realloc, alc_free, nullptr};

yyjson_doc *kdra_json_read(const char *text, size_t len, bool *no_memory) {
    if (no_memory)
        *no_memory = false;
    if (!text)
        return nullptr;
    yyjson_read_err err{};
    // yyjson does not modify the input without YYJSON_READ_INSITU.
    yyjson_doc *doc = yyjson_read_opts(const_cast<char *>(text), len, 0, &kdra_json_alc, &err);
    if (!doc && no_memory)
        *no_memory = err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION;
    return doc;
}

yyjson_val *kdra_json_get(yyjson_val *obj, const char *key) {
    if (!yyjson_is_obj(obj) || !key)
        return nullptr;
    // A linear walk from the first member, so a repeated key resolves to its
    // first occurrence.
    size_t klen = std::strlen(key);
    yyjson_obj_iter it = yyjson_obj_iter_with(obj);
    yyjson_val *k;
    while ((k = yyjson_obj_iter_next(&it))) {
        if (yyjson_get_len(k) == klen && std::memcmp(yyjson_get_str(k), key, klen) == 0)
            return yyjson_obj_iter_get_val(k);
    }
    return nullptr;
}

const char *kdra_json_str(yyjson_val *obj, const char *key) {
    yyjson_val *v = kdra_json_get(obj, key);
    return yyjson_is_str(v) ? yyjson_get_str(v) : nullptr;
}

int64_t kdra_json_int(yyjson_val *obj, const char *key, int64_t fallback) {
    yyjson_val *v = kdra_json_get(obj, key);
    if (yyjson_is_sint(v))
        return yyjson_get_sint(v);
    // Unsigned values above the signed range are no usable size.
    if (yyjson_is_uint(v) && yyjson_get_uint(v) <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(yyjson_get_uint(v));
    return fallback;
}

bool kdra_json_nonempty_obj(yyjson_val *v) {
    return yyjson_is_obj(v) && yyjson_obj_size(v) > 0;
}
