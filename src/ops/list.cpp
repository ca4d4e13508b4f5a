// The listings: the constant root, the transfers and the flat file list.
// Each is one request and one pass over the answer, written straight into
// the output buffer with no limit on the number of entries.
#include "ops/list.h"

#include <cstring>

#include "base/encode.h"
#include "base/result.h"
#include "service/endpoints.h"

namespace {

// Appends "<prefix><ident>" as one JSON string. The identifier goes through
// the shared string writer, whose opening quote is then dropped.
bool add_prefixed(kdra_buf *out, char prefix, const char *ident) {
    const char head[] = {'"', prefix};
    if (!kdra_buf_add(out, head, sizeof head))
        return false;
    size_t quote = out->len;
    if (!kdra_buf_json_str(out, ident))
        return false;
    std::memmove(out->str + quote, out->str + quote + 1, out->len - quote); // keeps the NUL
    --out->len;
    return true;
}

// Appends one entry after a comma, unless it is the first after "[".
bool add_entry(kdra_buf *out, const kdra_list_entry &e) {
    if (out->str[out->len - 1] != '[' && !kdra_buf_add(out, ",", 1))
        return false;
    if (!kdra_buf_adds(out, "{\"name\":") || !kdra_buf_json_str(out, e.name) ||
        !kdra_buf_adds(out, ",\"path\":"))
        return false;
    if (!(e.path ? kdra_buf_json_str(out, e.path) : add_prefixed(out, e.prefix, e.ident)))
        return false;
    if (!kdra_buf_addf(out, ",\"folder\":%s,\"size\":%lld,\"id\":", e.folder ? "true" : "false",
                       static_cast<long long>(e.size)) ||
        !add_prefixed(out, e.prefix, e.ident) || !kdra_buf_adds(out, ",\"locator\":"))
        return false;
    if (!(e.link && e.link[0] ? kdra_buf_json_str(out, e.link)
                              : add_prefixed(out, e.prefix, e.ident)))
        return false;
    return kdra_buf_add(out, "}", 1);
}

} // namespace

bool kdra_write_listing(yyjson_val *root, const char *key, kdra_buf *out,
                        kdra_row_reader read_row) {
    if (!kdra_buf_add(out, "[", 1))
        return false;
    yyjson_val *rows = kdra_json_get(root, key);
    if (yyjson_is_arr(rows)) {
        yyjson_arr_iter it = yyjson_arr_iter_with(rows);
        yyjson_val *row;
        while ((row = yyjson_arr_iter_next(&it))) {
            kdra_list_entry e{};
            if (!kdra_json_nonempty_obj(row) || !read_row(row, &e))
                continue;
            if (!add_entry(out, e))
                return false;
        }
    }
    return kdra_buf_add(out, "]", 1);
}

const char *kdra_nonempty(const char *s) {
    return s && s[0] ? s : nullptr;
}

int kdra_do_list_root(kdra_buf *out, char *, size_t) {
    static const char root[] = "[{\"name\":\"transfers\",\"path\":\"transfers\",\"folder\":true,"
                               "\"size\":-1},{\"name\":\"files\",\"path\":\"files\","
                               "\"folder\":true,\"size\":-1}]";
    return kdra_buf_add(out, root, sizeof root - 1) ? KDRA_OK : KDRA_E_FAILED;
}

namespace {

// Calls ep without parameters and lists the array member key of its answer.
int list_call(const kdra_sess *sess, const kdra_endpoint &ep, const char *key,
              kdra_row_reader read_row, kdra_buf *out, char *msg, size_t msg_cap) {
    kdra_doc_owner doc;
    int code = pz_call(sess, ep, nullptr, nullptr, &doc, msg, msg_cap);
    if (code != KDRA_OK)
        return code;
    return kdra_write_listing(doc.root(), key, out, read_row) ? KDRA_OK
                                                              : kdra_no_memory(msg, msg_cap);
}

} // namespace

int kdra_do_list_transfers(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    // The service wants a form POST here, with nothing but the key in the URL.
    // Only transfers with a storage folder are listed, as that folder.
    return list_call(
        sess, kdra_ep_transfer_list, "transfers",
        [](yyjson_val *row, kdra_list_entry *e) {
            const char *folder_id = kdra_nonempty(kdra_json_str(row, "folder_id"));
            const char *name = kdra_nonempty(kdra_json_str(row, "name"));
            if (!folder_id || !name)
                return false;
            *e = {name, nullptr, true, -1, 't', folder_id, nullptr};
            return true;
        },
        out, msg, msg_cap);
}

int kdra_do_list_files(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    return list_call(
        sess, kdra_ep_item_listall, "files",
        [](yyjson_val *row, kdra_list_entry *e) {
            // Named by "path"; "name" only when there is no "path" string at all.
            yyjson_val *path = kdra_json_get(row, "path");
            const char *shown =
                yyjson_is_str(path) ? yyjson_get_str(path) : kdra_json_str(row, "name");
            const char *id = kdra_nonempty(kdra_json_str(row, "id"));
            if (!kdra_nonempty(shown) || !id)
                return false;
            *e = {shown, shown, false, kdra_json_int(row, "size", -1), 'f', id, nullptr};
            return true;
        },
        out, msg, msg_cap);
}
