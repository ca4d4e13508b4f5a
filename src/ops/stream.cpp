// Stream URL resolution: a direct link is answered as it is; an item id is
// resolved through item/details, whose download link becomes the URL.
#include "ops/stream.h"

#include "base/encode.h"
#include "base/result.h"
#include "base/text.h"
#include "service/endpoints.h"

int kdra_do_stream(const kdra_sess *sess, kdra_text link, const char *item_id, kdra_buf *out,
                   char *msg, size_t msg_cap) {
    if (link.s && link.s[0]) {
        // No request, and the item id (if any) is not looked at.
        if (!kdra_buf_lit(out, "{\"url\":") || !kdra_buf_json_strn(out, link.s, link.n) ||
            !kdra_buf_lit(out, ",\"name\":\"\",\"size\":-1}"))
            return kdra_no_memory(msg, msg_cap);
        return KDRA_OK;
    }
    if (!item_id || !item_id[0]) {
        kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_entry);
        return KDRA_E_NOT_FOUND;
    }

    kdra_doc_owner doc;
    int code = pz_call(sess, kdra_ep_item_details, "id", item_id, &doc, msg, msg_cap);
    if (code != KDRA_OK)
        return code;

    // The strings stay valid while doc holds the answer.
    yyjson_val *root = doc.root();
    const char *url_text = kdra_json_str(root, "link");
    if (!url_text || !url_text[0]) {
        kdra_msgf(msg, msg_cap, "%s returned no link", kdra_ep_item_details.path);
        return KDRA_E_NOT_FOUND;
    }
    const char *name = kdra_json_str(root, "name");
    if (!kdra_buf_adds(out, "{\"url\":") || !kdra_buf_json_str(out, url_text) ||
        !kdra_buf_adds(out, ",\"name\":") || !kdra_buf_json_str(out, name ? name : "") ||
        !kdra_buf_addf(out, ",\"size\":%lld}",
                       static_cast<long long>(kdra_json_int(root, "size", kdra_no_size))))
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}
