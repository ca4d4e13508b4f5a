// The listings: the constant root, the transfers and the flat file list.
// Each is one request and one pass over the answer, written straight into
// the output buffer with no limit on the number of entries.
#include "ops/list.h"

#include <cstring>

#include "base/encode.h"
#include "base/result.h"
#include "service/endpoints.h"

namespace {

bool same(kdra_text a, kdra_text b) {
    return a.s == b.s && a.n == b.n;
}

// Appends "<prefix><ident>" as one JSON string.
bool add_prefixed(kdra_buf *out, char prefix, kdra_text ident) {
    const char head[] = {'"', prefix, '\0'};
    return kdra_buf_lit(out, head) && kdra_buf_json_chars(out, ident.s, ident.n) &&
           kdra_buf_lit(out, "\"");
}

// Appends one entry after a comma, unless it is the first after "[". A text
// that appears twice is written once and its written form copied.
bool add_entry(kdra_buf *out, const kdra_list_entry &e) {
    if (out->str[out->len - 1] != '[' && !kdra_buf_lit(out, ","))
        return false;
    if (!kdra_buf_lit(out, "{\"name\":"))
        return false;
    size_t name_at = out->len;
    if (!kdra_buf_json_strn(out, e.name.s, e.name.n))
        return false;
    size_t name_len = out->len - name_at;
    if (!kdra_buf_lit(out, ",\"path\":"))
        return false;
    // Transfer folders: the path is the written "id".
    size_t id_at = out->len;
    bool id_written = !e.path;
    if (!(e.path ? (same(e.path, e.name) ? kdra_buf_repeat(out, name_at, name_len)
                                         : kdra_buf_json_strn(out, e.path.s, e.path.n))
                 : add_prefixed(out, e.prefix, e.ident)))
        return false;
    size_t id_len = id_written ? out->len - id_at : 0;
    if (!(e.folder ? kdra_buf_lit(out, ",\"folder\":true,\"size\":")
                   : kdra_buf_lit(out, ",\"folder\":false,\"size\":")) ||
        !kdra_buf_add_i64(out, e.size) || !kdra_buf_lit(out, ",\"id\":"))
        return false;
    if (id_written) {
        if (!kdra_buf_repeat(out, id_at, id_len))
            return false;
    } else {
        id_at = out->len;
        if (!add_prefixed(out, e.prefix, e.ident))
            return false;
        id_len = out->len - id_at;
    }
    if (!kdra_buf_lit(out, ",\"locator\":"))
        return false;
    if (!(e.link ? kdra_buf_json_strn(out, e.link.s, e.link.n)
                 : kdra_buf_repeat(out, id_at, id_len)))
        return false;
    return kdra_buf_lit(out, "}");
}

// The listing's likely length: it repeats each row's name and id and drops
// the rest, which keeps it within about an eighth of the answer's length.
size_t estimate(size_t answer) {
    return answer + answer / 8 + 64;
}

} // namespace

bool kdra_write_listing(yyjson_doc *doc, const char *key, kdra_buf *out, kdra_row_reader read_row) {
    yyjson_val *rows = kdra_json_get(doc ? yyjson_doc_get_root(doc) : nullptr, key);
    // Sized once up front, so that a long listing is not copied as it grows.
    if (yyjson_is_arr(rows) && !kdra_buf_reserve(out, estimate(yyjson_doc_get_read_size(doc))))
        return false;
    if (!kdra_buf_lit(out, "["))
        return false;
    if (yyjson_is_arr(rows)) {
        yyjson_arr_iter it = yyjson_arr_iter_with(rows);
        yyjson_val *row;
        while ((row = yyjson_arr_iter_next(&it))) {
            // Every reader sets each member when it answers true; zeroing
            // the record first would cost a store loop per row.
            kdra_list_entry e;
            if (!kdra_json_nonempty_obj(row) || !read_row(row, &e))
                continue;
            if (!add_entry(out, e))
                return false;
        }
    }
    return kdra_buf_lit(out, "]");
}

int kdra_do_list_root(kdra_buf *out, char *msg, size_t msg_cap) {
    static const char root[] = "[{\"name\":\"transfers\",\"path\":\"transfers\",\"folder\":true,"
                               "\"size\":-1},{\"name\":\"files\",\"path\":\"files\","
                               "\"folder\":true,\"size\":-1}]";
    return kdra_buf_add(out, root, sizeof root - 1) ? KDRA_OK : kdra_no_memory(msg, msg_cap);
}

namespace {

// Calls ep without parameters and lists the array member key of its answer.
int list_call(const kdra_sess *sess, const kdra_endpoint &ep, const char *key,
              kdra_row_reader read_row, kdra_buf *out, char *msg, size_t msg_cap) {
    kdra_doc_owner doc;
    int code = pz_call(sess, ep, nullptr, nullptr, &doc, msg, msg_cap);
    if (code != KDRA_OK)
        return code;
    return kdra_write_listing(doc.get(), key, out, read_row) ? KDRA_OK
                                                             : kdra_no_memory(msg, msg_cap);
}

} // namespace

int kdra_do_list_transfers(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    // The service wants a form POST here, with nothing but the key in the URL.
    // Only transfers with a storage folder are listed, as that folder.
    return list_call(
        sess, kdra_ep_transfer_list, "transfers",
        [](yyjson_val *row, kdra_list_entry *e) {
            yyjson_val *v[2];
            kdra_json_pick(row, v, "folder_id", "name");
            kdra_text folder_id = kdra_nonempty_text(kdra_json_text(v[0]));
            kdra_text name = kdra_nonempty_text(kdra_json_text(v[1]));
            if (!folder_id || !name)
                return false;
            kdra_list_entry_set(e, name, {nullptr, 0}, true, -1, 't', folder_id, {nullptr, 0});
            return true;
        },
        out, msg, msg_cap);
}

int kdra_do_list_files(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    return list_call(
        sess, kdra_ep_item_listall, "files",
        [](yyjson_val *row, kdra_list_entry *e) {
            yyjson_val *v[4];
            kdra_json_pick(row, v, "path", "name", "id", "size");
            // Named by "path"; "name" only when there is no "path" string at all.
            kdra_text shown = kdra_json_text(v[0]);
            if (!shown)
                shown = kdra_json_text(v[1]);
            shown = kdra_nonempty_text(shown);
            kdra_text id = kdra_nonempty_text(kdra_json_text(v[2]));
            if (!shown || !id)
                return false;
            kdra_list_entry_set(e, shown, shown, false, kdra_json_int_of(v[3], kdra_no_size), 'f',
                                id, {nullptr, 0});
            return true;
        },
        out, msg, msg_cap);
}
