// The host's entry JSON for a stream call, and the locator forms by which
// listed entries come back.
#include "ops/entry.h"

#include <cstring>
#include <initializer_list>

#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

namespace {

bool locator_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// A member counts only as a non-empty JSON string.
const char *counting_str(yyjson_val *v) {
    const char *s = yyjson_is_str(v) ? yyjson_get_str(v) : nullptr;
    return s && s[0] ? s : nullptr;
}

} // namespace

bool kdra_is_locator(const char *text) {
    return text && (text[0] == 'f' || text[0] == 't') && locator_char(text[1]);
}

int kdra_entry_link(const char *entry, char **link, char **item_id, char *msg, size_t msg_cap) {
    *link = nullptr;
    *item_id = nullptr;
    kdra_small_doc doc;
    if (entry)
        doc.read(entry, std::strlen(entry));
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "entry is not a JSON object");
        return KDRA_E_ARGUMENT;
    }

    // The first member that counts decides. A prefixed locator is not a URL:
    // it names a stored item, which the stream resolves by its bare id. A
    // URL that merely starts like one ("ftp://...") stays a link.
    yyjson_val *v[5];
    kdra_json_pick(root, v, "locator", "link", "path", "id", "item_id");
    char **target = nullptr;
    const char *value = nullptr;
    for (yyjson_val *member : {v[0], v[1], v[2]}) {
        if ((value = counting_str(member))) {
            bool named = kdra_is_locator(value) && !std::strstr(value, "://");
            target = named ? item_id : link;
            if (named)
                ++value;
            break;
        }
    }
    if (!value) {
        if ((value = counting_str(v[3]))) {
            if (kdra_is_locator(value))
                ++value;
        } else {
            // The service's own identifier, used as it is.
            value = counting_str(v[4]);
        }
        target = item_id;
    }
    if (!value) {
        kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_entry);
        return KDRA_E_NOT_FOUND;
    }
    *target = kdra_strdup(value);
    if (!*target)
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}
