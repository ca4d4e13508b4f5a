// The transfer/create answer, and the list of direct-download rows.
#include <cstdlib>
#include <cstring>

#include "kdra_alloc.h"
#include "kdra_dialect.h"
#include "kdra_util.h"
#include "kdra_wire.h"

int kdra_parse_transfer_create(const char *text, size_t len, char **id_out, char **json_out,
                               char *msg, size_t msg_cap) {
    *id_out = nullptr;
    *json_out = nullptr;
    const char *label = kdra_ep_transfer_create.path;
    yyjson_doc *raw = nullptr;
    yyjson_val *root = nullptr;
    // Every failure of the envelope is -5 here: the service's words stay in
    // the message, its code does not.
    if (kdra_parse_success(text, len, &raw, &root, label, msg, msg_cap) != 0)
        return -5;
    kdra_doc_owner doc(raw);
    const char *id = kdra_json_str(root, "id");
    if (!id || !*id) {
        kdra_msgf(msg, msg_cap, "%s returned no id", label);
        return -5;
    }
    *id_out = kdra_strdup(id);
    // Compact, members in the answer's order; a plain malloc block, so the
    // caller frees it with free().
    *json_out = yyjson_val_write_opts(root, 0, &kdra_json_alc, nullptr, nullptr);
    if (!*id_out) {
        kdra_msgf(msg, msg_cap, "out of memory");
        return -5;
    }
    if (!*json_out) {
        kdra_msgf(msg, msg_cap, "out of memory serialising the add result");
        return -5;
    }
    return 0;
}

int kdra_links_push(kdra_links *list, char *path, char *link, int64_t size) {
    if (list->count == list->cap) {
        size_t cap = list->cap ? list->cap * 2 : 16;
        void *grown = (cap > SIZE_MAX / 2 / sizeof(kdra_link))
                          ? nullptr
                          : kdra_realloc(list->rows, cap * sizeof(kdra_link));
        if (!grown) {
            std::free(path);
            std::free(link);
            return -1;
        }
        list->rows = static_cast<kdra_link *>(grown);
        list->cap = cap;
    }
    list->rows[list->count++] = kdra_link{path, link, size};
    return 0;
}

void kdra_links_free(kdra_links *list) {
    if (!list)
        return;
    for (size_t i = 0; i < list->count; ++i) {
        std::free(list->rows[i].path);
        std::free(list->rows[i].link);
    }
    std::free(list->rows);
    list->rows = nullptr;
    list->count = 0;
    list->cap = 0;
}
