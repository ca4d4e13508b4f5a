// The instant file of a transfer/directdl answer: the requested episode of a
// season pack, or the largest file with a direct link.
#include "kdra_instant.h"

#include <cstdlib>
#include <cstring>

#include "kdra_season.h"
#include "kdra_util.h"

namespace {

bool candidate(const kdra_link &row) {
    return row.link && *row.link;
}

// Copies a string member; false only when the copy could not be allocated.
bool copy_str(yyjson_val *obj, const char *key, char **out) {
    const char *s = kdra_json_str(obj, key);
    *out = s ? kdra_strdup(s) : nullptr;
    return !s || *out;
}

// A row from one element; elements that are not objects with members give a
// row with nothing in it, which is never chosen.
int push_row(kdra_links *list, yyjson_val *el) {
    if (!kdra_json_nonempty_obj(el))
        return kdra_links_push(list, nullptr, nullptr, -1);
    char *path = nullptr;
    char *link = nullptr;
    if (!copy_str(el, "path", &path) || !copy_str(el, "link", &link)) {
        std::free(path);
        return -1;
    }
    return kdra_links_push(list, path, link, kdra_json_int(el, "size", -1));
}

const char *after_slash(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int kdra_instant_read(yyjson_doc *doc, kdra_links *list) {
    kdra_doc_owner owner(doc);
    yyjson_val *content = kdra_json_get(owner.root(), "content");
    if (!yyjson_is_arr(content))
        return 0;
    yyjson_arr_iter it = yyjson_arr_iter_with(content);
    yyjson_val *el;
    while ((el = yyjson_arr_iter_next(&it))) {
        if (push_row(list, el) != 0) {
            kdra_links_free(list);
            return -1;
        }
        if (list->count >= kdra_instant_rows_max)
            break;
    }
    return 0;
}

const kdra_link *kdra_instant_pick(const kdra_links *list, int full_season, int32_t season,
                                   int32_t episode) {
    if (full_season && episode > 0) {
        // A season pack yields its episode or nothing; size plays no part.
        for (size_t i = 0; i < list->count; ++i) {
            const kdra_link &row = list->rows[i];
            if (!candidate(row) || !row.path || !*row.path)
                continue;
            int32_t s, e;
            if (kdra_season_episode(after_slash(row.path), &s, &e) && s == season && e == episode)
                return &row;
        }
        return nullptr;
    }
    const kdra_link *best = nullptr;
    for (size_t i = 0; i < list->count; ++i) {
        const kdra_link &row = list->rows[i];
        if (!candidate(row) || row.size < 0)
            continue;
        if (!best || row.size > best->size)
            best = &row;
    }
    return best;
}
