// The host's settings JSON: parsed afresh on every call, nothing cached.
#include "boundary/settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

namespace {

constexpr size_t settings_max = 1048576;
constexpr const char *runtime_type = "Premiumize";

// A member read as text: a string as it is, an integer in decimal, a boolean
// as "true"/"false"; anything else counts as absent.
const char *sval(yyjson_val *obj, const char *key, char (&scratch)[256]) {
    yyjson_val *v = kdra_json_get(obj, key);
    if (yyjson_is_str(v))
        return yyjson_get_str(v);
    if (yyjson_is_sint(v)) {
        std::snprintf(scratch, sizeof scratch, "%" PRId64, yyjson_get_sint(v));
        return scratch;
    }
    if (yyjson_is_uint(v)) {
        // Unsigned values above the signed range keep their true decimal text.
        std::snprintf(scratch, sizeof scratch, "%" PRIu64, yyjson_get_uint(v));
        return scratch;
    }
    if (yyjson_is_bool(v))
        return yyjson_get_bool(v) ? "true" : "false";
    return nullptr;
}

bool blank(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Copy without leading and trailing TAB, LF, CR and SPACE into *out; NULL
// when s is absent or nothing remains. False when memory is short.
bool trimdup(const char *s, char **out) {
    *out = nullptr;
    if (!s)
        return true;
    while (blank(*s))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && blank(s[n - 1]))
        --n;
    if (n == 0)
        return true;
    *out = kdra_strndup(s, n);
    return *out != nullptr;
}

// The trimmed text of key, else of fallback_key. A copy that cannot be made
// fails the parse rather than moving on to the fallback or dropping the
// value: a different key or a lost ID would be a wrong answer, not a
// degraded one.
bool trimmed_member(yyjson_val *obj, const char *key, const char *fallback_key, char **out) {
    char scratch[256];
    if (!trimdup(sval(obj, key, scratch), out))
        return false;
    if (!*out && fallback_key)
        return trimdup(sval(obj, fallback_key, scratch), out);
    return true;
}

} // namespace

int kdra_cfg_parse(const char *settings, int require_key, kdra_cfg *cfg, char *msg,
                   size_t msg_cap) {
    *cfg = kdra_cfg{};
    if (!settings) {
        kdra_msgf(msg, msg_cap, "settings are NULL");
        return KDRA_E_ARGUMENT;
    }
    size_t len = strnlen(settings, settings_max + 1);
    if (len > settings_max) {
        kdra_msgf(msg, msg_cap, "settings are larger than 1 MiB");
        return KDRA_E_ARGUMENT;
    }
    kdra_doc_owner doc(kdra_json_read(settings, len));
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "settings are not a JSON object");
        return KDRA_E_ARGUMENT;
    }
    char scratch[256];
    const char *rt = sval(root, "RuntimeType", scratch);
    if (rt && rt[0] && std::strcmp(rt, runtime_type) != 0) {
        kdra_msgf(msg, msg_cap, "RuntimeType is \"%s\", this handler is \"%s\"", rt, runtime_type);
        return KDRA_E_ARGUMENT;
    }
    if (!trimmed_member(root, "APIKey", "ClientSecret", &cfg->api_key) ||
        !trimmed_member(root, "CustomName", "ClientId", &cfg->custom_name) ||
        !trimmed_member(root, "ID", nullptr, &cfg->id)) {
        kdra_cfg_free(cfg);
        return kdra_no_memory(msg, msg_cap);
    }
    doc.reset();
    if (require_key && !cfg->api_key) {
        kdra_msgf(msg, msg_cap, "APIKey is empty");
        kdra_cfg_free(cfg);
        return KDRA_E_ARGUMENT;
    }
    return KDRA_OK;
}

void kdra_cfg_free(kdra_cfg *cfg) {
    if (!cfg)
        return;
    std::free(cfg->api_key);
    std::free(cfg->custom_name);
    std::free(cfg->id);
    *cfg = kdra_cfg{};
}
