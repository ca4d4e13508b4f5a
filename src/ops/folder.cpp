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
            kdra_text name = kdra_nonempty_text(kdra_json_text(kdra_json_get(row, "name")));
            if (!name)
                return false;
            const char *type = kdra_json_str(row, "type");
            bool is_folder = type && std::strcmp(type, "folder") == 0;
            kdra_text item = kdra_json_text(kdra_json_get(row, "id"));
            if (!item)
                item = {"", 0};
            // A file's download link is its locator; the stream answers it directly.
            kdra_text link = is_folder
                                 ? kdra_text{nullptr, 0}
                                 : kdra_nonempty_text(kdra_json_text(kdra_json_get(row, "link")));
            kdra_list_entry_set(e, name, name, is_folder, kdra_json_int(row, "size", kdra_no_size),
                                'f', item, link);
            return true;
        });
    return written ? KDRA_OK : kdra_no_memory(msg, msg_cap);
}
