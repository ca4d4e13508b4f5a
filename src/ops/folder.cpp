// The listing of one storage folder: one folder/list request and one pass
// over its "content".
#include "ops/folder.h"

#include <cstring>

#include "base/encode.h"
#include "base/result.h"
#include "ops/entry.h"
#include "ops/list.h"
#include "service/endpoints.h"

int kdra_do_list_folder(const kdra_sess *sess, const char *folder, kdra_buf *out, char *msg,
                        size_t msg_cap) {
    // Either prefix names a storage folder; a lone "f" or "t" is the id itself.
    const char *id = folder;
    if (kdra_is_locator(id))
        ++id;
    const char *label = kdra_ep_folder_list.path;
    kdra_buf_owner url;
    if (!url_start(&url, sess, label) || !kdra_buf_query(&url, "includebreadcrumbs", "true") ||
        (id && id[0] && !kdra_buf_query(&url, "id", id)))
        return kdra_no_memory(msg, msg_cap);
    kdra_doc_owner doc;
    int code = pz_get(sess, url.c_str(), &doc, label, msg, msg_cap);
    if (code != KDRA_OK)
        return code;

    bool written =
        kdra_write_listing(doc.get(), "content", out, [](yyjson_val *row, kdra_list_entry *e) {
            // The five members in one walk.
            yyjson_val *v[5];
            kdra_json_pick(row, v, "name", "type", "id", "link", "size");
            kdra_text name = kdra_nonempty_text(kdra_json_text(v[0]));
            if (!name)
                return false;
            const char *type = yyjson_is_str(v[1]) ? yyjson_get_str(v[1]) : nullptr;
            bool is_folder = type && std::strcmp(type, "folder") == 0;
            kdra_text item = kdra_json_text(v[2]);
            if (!item)
                item = {"", 0};
            // A file's download link is its locator; the stream answers it directly.
            kdra_text link =
                is_folder ? kdra_text{nullptr, 0} : kdra_nonempty_text(kdra_json_text(v[3]));
            kdra_list_entry_set(e, name, name, is_folder, kdra_json_int_of(v[4], kdra_no_size), 'f',
                                item, link);
            return true;
        });
    return written ? KDRA_OK : kdra_no_memory(msg, msg_cap);
}
