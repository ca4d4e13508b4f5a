// The transfer/create answer, and the list of direct-download rows.
#include "service/transfer.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/result.h"
#include "base/text.h"
#include "service/endpoints.h"
#include "service/envelope.h"

namespace {

// The value's string as C text, borrowed from the answer, or NULL.
const char *str_val(yyjson_val *v) {
    return yyjson_is_str(v) ? yyjson_get_str(v) : nullptr;
}

// A row's size: a JSON integer, or a string of 1 to 19 decimal digits that
// fits a signed 64-bit integer (the service writes sizes as digit strings).
// Anything else is no size.
int64_t row_size(yyjson_val *v) {
    if (!yyjson_is_str(v))
        return kdra_json_int_of(v, kdra_no_size);
    const char *s = yyjson_get_str(v);
    size_t n = yyjson_get_len(v);
    if (n == 0 || n > 19)
        return kdra_no_size;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return kdra_no_size;
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return value > static_cast<uint64_t>(INT64_MAX) ? kdra_no_size : static_cast<int64_t>(value);
}

// A row from one element; elements that are not objects with members give a
// row with nothing in it, which is never chosen.
bool push_row(kdra_links *list, yyjson_val *el) {
    if (!kdra_json_nonempty_obj(el))
        return kdra_links_push(list, nullptr, nullptr, kdra_no_size);
    // The three members in one walk.
    yyjson_val *v[3];
    kdra_json_pick(el, v, "path", "link", "size");
    return kdra_links_push(list, str_val(v[0]), str_val(v[1]), row_size(v[2]));
}

// Room for n rows at once; false when memory is short.
bool reserve_rows(kdra_links *list, size_t n) {
    if (n <= list->cap)
        return true;
    void *grown = (n > SIZE_MAX / 2 / sizeof(kdra_link))
                      ? nullptr
                      : kdra_realloc(list->rows, n * sizeof(kdra_link));
    if (!grown)
        return false;
    list->rows = static_cast<kdra_link *>(grown);
    list->cap = n;
    return true;
}

} // namespace

int kdra_parse_transfer_create(const char *text, size_t len, char **id_out, char **json_out,
                               char *msg, size_t msg_cap, const char *secret) {
    *id_out = nullptr;
    *json_out = nullptr;
    const char *label = kdra_ep_transfer_create.path;
    yyjson_doc *raw = nullptr;
    yyjson_val *root = nullptr;
    // Every failure of the envelope is KDRA_E_FAILED here: the service's
    // words stay in the message, its code does not.
    if (kdra_parse_success(text, len, &raw, &root, label, msg, msg_cap, secret) != KDRA_OK)
        return KDRA_E_FAILED;
    kdra_doc_owner doc(raw);
    const char *id = kdra_json_str(root, "id");
    if (!id || !*id) {
        kdra_msgf(msg, msg_cap, "%s returned no id", label);
        return KDRA_E_FAILED;
    }
    *id_out = kdra_strdup(id);
    // Compact, members in the answer's order; a plain malloc block, so the
    // caller frees it with free().
    *json_out = yyjson_val_write_opts(root, 0, &kdra_json_alc, nullptr, nullptr);
    if (!*id_out || !*json_out)
        return kdra_no_memory_after_add(id, msg, msg_cap);
    return KDRA_OK;
}

int kdra_no_memory_after_add(const char *id, char *msg, size_t msg_cap) {
    kdra_msgf(msg, msg_cap, "%s after adding transfer %s", kdra_msg_no_memory, id ? id : "");
    return KDRA_E_FAILED;
}

bool kdra_links_push(kdra_links *list, const char *path, const char *link, int64_t size) {
    if (list->count == list->cap && !reserve_rows(list, list->cap ? list->cap * 2 : 16))
        return false;
    list->rows[list->count++] = kdra_link{path, link, size};
    return true;
}

void kdra_links_free(kdra_links *list) {
    if (!list)
        return;
    std::free(list->rows);
    yyjson_doc_free(list->doc);
    *list = kdra_links{};
}

bool kdra_links_read(yyjson_doc *doc, kdra_links *list) {
    // Rows of an earlier answer would point into it: the list starts empty.
    kdra_links_free(list);
    list->doc = doc;
    yyjson_val *content = kdra_json_get(doc ? yyjson_doc_get_root(doc) : nullptr, "content");
    if (!yyjson_is_arr(content))
        return true;
    // Sized once: the answer says how many rows it has.
    size_t n = yyjson_arr_size(content);
    if (!reserve_rows(list, n < kdra_links_max ? n : kdra_links_max)) {
        kdra_links_free(list);
        return false;
    }
    yyjson_arr_iter it = yyjson_arr_iter_with(content);
    yyjson_val *el;
    while (list->count < kdra_links_max && (el = yyjson_arr_iter_next(&it))) {
        if (!push_row(list, el)) {
            kdra_links_free(list);
            return false;
        }
    }
    return true;
}
