// The host's download request: {"Link":..., "FullSeason":true, "Season":n,
// "Episode":n, "KeepInstantOnly":true}.
#include "kdra_dlcfg.h"

#include <cstdlib>
#include <cstring>

#include "kdra_json.h"
#include "kdra_util.h"

namespace {

void clear(kdra_dlcfg *cfg) {
    cfg->link = nullptr;
    cfg->full_season = 0;
    cfg->season = 0;
    cfg->episode = 0;
    cfg->keep_instant_only = 0;
}

// Only the literal true turns a flag on.
int flag(yyjson_val *obj, const char *key) {
    return yyjson_is_true(kdra_json_get(obj, key)) ? 1 : 0;
}

// A JSON integer of either sign, kept as its low 32 bits (4294967298 is 2);
// anything else is 0. Unsigned values beyond the signed 64-bit range are
// truncated the same way.
int32_t int32_field(yyjson_val *obj, const char *key) {
    yyjson_val *v = kdra_json_get(obj, key);
    uint64_t bits;
    if (yyjson_is_uint(v))
        bits = yyjson_get_uint(v);
    else if (yyjson_is_sint(v))
        bits = static_cast<uint64_t>(yyjson_get_sint(v));
    else
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

} // namespace

int kdra_dlcfg_parse(const char *json, kdra_dlcfg *cfg, char *msg, size_t msg_cap) {
    clear(cfg);
    yyjson_read_err err{};
    kdra_doc_owner doc(json ? yyjson_read_opts(const_cast<char *>(json), std::strlen(json), 0,
                                               &kdra_json_alc, &err)
                            : nullptr);
    // A request that could not be read for lack of memory is not a bad request.
    if (err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION) {
        kdra_msgf(msg, msg_cap, "out of memory");
        return -5;
    }
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "config is not a JSON object");
        return -8;
    }
    const char *link = kdra_json_str(root, "Link");
    cfg->full_season = flag(root, "FullSeason");
    cfg->season = int32_field(root, "Season");
    cfg->episode = int32_field(root, "Episode");
    cfg->keep_instant_only = flag(root, "KeepInstantOnly");
    if (!link || !*link) {
        kdra_msgf(msg, msg_cap, "Link is empty");
        return -8;
    }
    // Counted up to the first NUL of the decoded string.
    if (std::strlen(link) > kdra_link_max) {
        clear(cfg);
        kdra_msgf(msg, msg_cap, "Link longer than 3 KiB");
        return -8;
    }
    cfg->link = kdra_strdup(link);
    if (!cfg->link) {
        clear(cfg);
        kdra_msgf(msg, msg_cap, "out of memory");
        return -5;
    }
    return 0;
}

void kdra_dlcfg_free(kdra_dlcfg *cfg) {
    if (!cfg)
        return;
    std::free(cfg->link);
    clear(cfg);
}
