// The listings: the constant root, the transfers, the flat file list and one
// folder. Each is one request and one pass over the answer, written straight
// into the output buffer with no limit on the number of entries.
#include <cstring>

#include "kdra_json.h"
#include "kdra_ops.h"
#include "kdra_wire.h"

namespace {

// One listing entry. Texts are borrowed from the parsed answer.
struct list_entry {
    const char *name;
    const char *path; // NULL: the path is the locator itself (transfer folders)
    bool folder;
    int64_t size; // -1 when the service gives no usable size
    char prefix;  // 't' or 'f', before ident in "id" and in the locator
    const char *ident;
    const char *link; // non-empty: the locator is this link
};

// Appends "<prefix><ident>" as one JSON string. The identifier goes through
// the shared string writer, whose opening quote is then dropped.
int add_prefixed(kdra_buf *out, char prefix, const char *ident) {
    const char head[] = {'"', prefix};
    if (kdra_buf_add(out, head, sizeof head))
        return -1;
    size_t quote = out->len;
    if (kdra_buf_json_str(out, ident))
        return -1;
    std::memmove(out->str + quote, out->str + quote + 1, out->len - quote); // keeps the NUL
    --out->len;
    return 0;
}

// Appends one entry after a comma, unless it is the first after "[".
int add_entry(kdra_buf *out, const list_entry &e) {
    if (out->str[out->len - 1] != '[' && kdra_buf_add(out, ",", 1))
        return -1;
    if (kdra_buf_adds(out, "{\"name\":") || kdra_buf_json_str(out, e.name) ||
        kdra_buf_adds(out, ",\"path\":"))
        return -1;
    if (e.path ? kdra_buf_json_str(out, e.path) : add_prefixed(out, e.prefix, e.ident))
        return -1;
    if (kdra_buf_addf(out, ",\"folder\":%s,\"size\":%lld,\"id\":", e.folder ? "true" : "false",
                      static_cast<long long>(e.size)) ||
        add_prefixed(out, e.prefix, e.ident) || kdra_buf_adds(out, ",\"locator\":"))
        return -1;
    if (e.link && e.link[0] ? kdra_buf_json_str(out, e.link) : add_prefixed(out, e.prefix, e.ident))
        return -1;
    return kdra_buf_add(out, "}", 1);
}

// Walks the array member key of root, turning each usable row into an entry
// with row_entry(row, &entry) (false: skip the row), and brackets them.
template <class RowEntry>
int write_listing(yyjson_val *root, const char *key, kdra_buf *out, RowEntry row_entry) {
    if (kdra_buf_add(out, "[", 1))
        return -1;
    yyjson_val *rows = kdra_json_get(root, key);
    if (yyjson_is_arr(rows)) {
        yyjson_arr_iter it = yyjson_arr_iter_with(rows);
        yyjson_val *row;
        while ((row = yyjson_arr_iter_next(&it))) {
            list_entry e{};
            if (!kdra_json_nonempty_obj(row) || !row_entry(row, &e))
                continue;
            if (add_entry(out, e))
                return -1;
        }
    }
    return kdra_buf_add(out, "]", 1);
}

int out_of_memory(char *msg, size_t msg_cap) {
    kdra_msgf(msg, msg_cap, "out of memory");
    return -5;
}

const char *nonempty(const char *s) {
    return s && s[0] ? s : nullptr;
}

} // namespace

int kdra_do_list_root(kdra_buf *out, char *, size_t) {
    static const char root[] = "[{\"name\":\"transfers\",\"path\":\"transfers\",\"folder\":true,"
                               "\"size\":-1},{\"name\":\"files\",\"path\":\"files\","
                               "\"folder\":true,\"size\":-1}]";
    return kdra_buf_add(out, root, sizeof root - 1) ? -5 : 0;
}

int kdra_do_list_transfers(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    const char *label = kdra_ep_transfer_list.path;
    kdra_buf_owner url;
    if (url_start(&url, sess, label))
        return out_of_memory(msg, msg_cap);
    kdra_doc_owner doc;
    // The service wants a form POST here, with nothing but the key in the URL.
    int code = pz_post(sess, url.c_str(), "", &doc, label, msg, msg_cap);
    if (code != 0)
        return code;

    // Only transfers with a storage folder are listed, as that folder.
    int rc = write_listing(doc.root(), "transfers", out, [](yyjson_val *row, list_entry *e) {
        const char *folder_id = nonempty(kdra_json_str(row, "folder_id"));
        const char *name = nonempty(kdra_json_str(row, "name"));
        if (!folder_id || !name)
            return false;
        *e = {name, nullptr, true, -1, 't', folder_id, nullptr};
        return true;
    });
    return rc ? out_of_memory(msg, msg_cap) : 0;
}

int kdra_do_list_files(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap) {
    const char *label = kdra_ep_item_listall.path;
    kdra_buf_owner url;
    if (url_start(&url, sess, label))
        return out_of_memory(msg, msg_cap);
    kdra_doc_owner doc;
    int code = pz_get(sess, url.c_str(), &doc, label, msg, msg_cap);
    if (code != 0)
        return code;

    int rc = write_listing(doc.root(), "files", out, [](yyjson_val *row, list_entry *e) {
        // Named by "path"; "name" only when there is no "path" string at all.
        yyjson_val *path = kdra_json_get(row, "path");
        const char *shown = yyjson_is_str(path) ? yyjson_get_str(path) : kdra_json_str(row, "name");
        const char *id = nonempty(kdra_json_str(row, "id"));
        if (!nonempty(shown) || !id)
            return false;
        *e = {shown, shown, false, kdra_json_int(row, "size", -1), 'f', id, nullptr};
        return true;
    });
    return rc ? out_of_memory(msg, msg_cap) : 0;
}

int kdra_do_list_folder(const kdra_sess *sess, const char *folder, kdra_buf *out, char *msg,
                        size_t msg_cap) {
    // Either prefix names a storage folder; a lone "f" or "t" is the id itself.
    const char *id = folder;
    if (id && (id[0] == 'f' || id[0] == 't') && id[1])
        ++id;
    const char *label = kdra_ep_folder_list.path;
    kdra_buf_owner url;
    if (url_start(&url, sess, label) || kdra_buf_query(&url, "includebreadcrumbs", "true") ||
        (id && id[0] && kdra_buf_query(&url, "id", id)))
        return out_of_memory(msg, msg_cap);
    kdra_doc_owner doc;
    int code = pz_get(sess, url.c_str(), &doc, label, msg, msg_cap);
    if (code != 0)
        return code;

    int rc = write_listing(doc.root(), "content", out, [](yyjson_val *row, list_entry *e) {
        const char *name = nonempty(kdra_json_str(row, "name"));
        if (!name)
            return false;
        const char *type = kdra_json_str(row, "type");
        bool is_folder = type && std::strcmp(type, "folder") == 0;
        const char *item = kdra_json_str(row, "id");
        // A file's download link is its locator; the stream answers it directly.
        const char *link = is_folder ? nullptr : kdra_json_str(row, "link");
        *e = {name, name, is_folder, kdra_json_int(row, "size", -1), 'f', item ? item : "", link};
        return true;
    });
    return rc ? out_of_memory(msg, msg_cap) : 0;
}
