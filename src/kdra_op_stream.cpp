// Stream URL resolution: a direct link is answered as it is; an item id is
// resolved through item/details, whose download link becomes the URL.
#include "kdra_json.h"
#include "kdra_ops.h"

int kdra_do_stream(const kdra_sess *sess, const char *link, const char *item_id, kdra_buf *out,
                   char *msg, size_t msg_cap) {
    if (link && link[0]) {
        // No request, and the item id (if any) is not looked at.
        if (kdra_buf_adds(out, "{\"url\":") || kdra_buf_json_str(out, link) ||
            kdra_buf_adds(out, ",\"name\":\"\",\"size\":-1}"))
            return -5;
        return 0;
    }
    if (!item_id || !item_id[0]) {
        kdra_msgf(msg, msg_cap, "entry has no locator/link/path/id");
        return -2;
    }

    const char *label = kdra_ep_item_details.path;
    kdra_buf_owner url;
    if (url_start(&url, sess, label) || kdra_buf_query(&url, "id", item_id)) {
        kdra_msgf(msg, msg_cap, "out of memory");
        return -5;
    }
    kdra_doc_owner doc;
    int code = pz_get(sess, url.c_str(), &doc, label, msg, msg_cap);
    if (code != 0)
        return code;

    // The strings stay valid while doc holds the answer.
    yyjson_val *root = doc.root();
    const char *url_text = kdra_json_str(root, "link");
    if (!url_text || !url_text[0]) {
        kdra_msgf(msg, msg_cap, "%s returned no link", label);
        return -2;
    }
    const char *name = kdra_json_str(root, "name");
    if (kdra_buf_adds(out, "{\"url\":") || kdra_buf_json_str(out, url_text) ||
        kdra_buf_adds(out, ",\"name\":") || kdra_buf_json_str(out, name ? name : "") ||
        kdra_buf_addf(out, ",\"size\":%lld}",
                      static_cast<long long>(kdra_json_int(root, "size", -1)))) {
        kdra_msgf(msg, msg_cap, "out of memory");
        return -5;
    }
    return 0;
}
