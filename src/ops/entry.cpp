// The host's entry JSON for a stream call, and the locator forms by which
// listed entries come back.
#include "ops/entry.h"

#include <cstring>

#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

namespace {

bool locator_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// A member counts only as a non-empty JSON string.
kdra_text counting_str(yyjson_val *v) {
    return kdra_nonempty_text(kdra_json_text(v));
}

// The consulted members in their order of precedence.
enum : int { rank_locator, rank_link, rank_path, rank_id, rank_item_id, rank_none };

int rank_of(yyjson_val *key) {
    const char *s = yyjson_get_str(key);
    switch (yyjson_get_len(key)) {
    case 2:
        return std::memcmp(s, "id", 2) == 0 ? rank_id : rank_none;
    case 4:
        return std::memcmp(s, "link", 4) == 0   ? rank_link
               : std::memcmp(s, "path", 4) == 0 ? rank_path
                                                : rank_none;
    case 7:
        return std::memcmp(s, "locator", 7) == 0   ? rank_locator
               : std::memcmp(s, "item_id", 7) == 0 ? rank_item_id
                                                   : rank_none;
    default:
        return rank_none;
    }
}

// The string of the consulted member of highest precedence that counts, with
// its rank, or none. Only the first occurrence of a key is looked at; the walk
// ends early once nothing can take precedence.
kdra_text consulted_member(yyjson_val *obj, int *rank) {
    kdra_text best{nullptr, 0};
    int best_rank = rank_none;
    unsigned seen = 0;
    yyjson_obj_iter it = yyjson_obj_iter_with(obj);
    yyjson_val *k;
    while (best_rank != rank_locator && (k = yyjson_obj_iter_next(&it))) {
        int r = rank_of(k);
        if (r == rank_none || (seen & (1u << r)))
            continue;
        seen |= 1u << r;
        if (r < best_rank)
            if (kdra_text t = counting_str(yyjson_obj_iter_get_val(k))) {
                best = t;
                best_rank = r;
            }
    }
    *rank = best_rank;
    return best;
}

} // namespace

bool kdra_is_locator(const char *text) {
    return text && (text[0] == 'f' || text[0] == 't') && locator_char(text[1]);
}

int kdra_entry_link(const char *entry, size_t len, kdra_small_doc *doc, kdra_text *link,
                    kdra_text *item_id, char *msg, size_t msg_cap) {
    *link = kdra_text{nullptr, 0};
    *item_id = kdra_text{nullptr, 0};
    if (entry)
        doc->read(entry, len);
    yyjson_val *root = entry ? doc->root() : nullptr;
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "entry is not a JSON object");
        return KDRA_E_ARGUMENT;
    }

    // The first member that counts decides. A prefixed locator is not a URL:
    // it names a stored item, which the stream resolves by its bare id. A
    // URL that merely starts like one ("ftp://...") stays a link.
    int rank = rank_none;
    kdra_text value = consulted_member(root, &rank);
    if (!value) {
        kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_entry);
        return KDRA_E_NOT_FOUND;
    }
    bool is_link = rank <= rank_path;
    bool prefixed = kdra_is_locator(value.s);
    if (is_link && prefixed && !std::strstr(value.s, "://")) {
        *item_id = {value.s + 1, value.n - 1};
        return KDRA_OK;
    }
    // An "id" loses its prefix; an "item_id" is the service's own
    // identifier, used as it is.
    if (rank == rank_id && prefixed)
        value = {value.s + 1, value.n - 1};
    *(is_link ? link : item_id) = value;
    return KDRA_OK;
}
