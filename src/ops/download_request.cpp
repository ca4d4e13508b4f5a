// The host's download request: {"Link":..., "FullSeason":true, "Season":n,
// "Episode":n, "KeepInstantOnly":true}.
#include "ops/download_request.h"

#include <cstdlib>
#include <cstring>

#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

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
    bool no_memory = false;
    kdra_doc_owner doc(json ? kdra_json_read(json, std::strlen(json), &no_memory) : nullptr);
    // A request that could not be read for lack of memory is not a bad request.
    if (no_memory)
        return kdra_no_memory(msg, msg_cap);
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "config is not a JSON object");
        return KDRA_E_ARGUMENT;
    }
    const char *link = kdra_json_str(root, "Link");
    cfg->full_season = flag(root, "FullSeason");
    cfg->season = int32_field(root, "Season");
    cfg->episode = int32_field(root, "Episode");
    cfg->keep_instant_only = flag(root, "KeepInstantOnly");
    if (!link || !*link) {
        kdra_msgf(msg, msg_cap, "Link is empty");
        return KDRA_E_ARGUMENT;
    }
    // Counted up to the first NUL of the decoded string.
    if (std::strlen(link) > kdra_link_max) {
        clear(cfg);
        kdra_msgf(msg, msg_cap, "Link longer than 3 KiB");
        return KDRA_E_ARGUMENT;
    }
    cfg->link = kdra_strdup(link);
    if (!cfg->link) {
        clear(cfg);
        return kdra_no_memory(msg, msg_cap);
    }
    return KDRA_OK;
}

void kdra_dlcfg_free(kdra_dlcfg *cfg) {
    if (!cfg)
        return;
    std::free(cfg->link);
    clear(cfg);
}
