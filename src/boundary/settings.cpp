// The host's settings JSON: parsed afresh on every call, nothing cached.
#include "boundary/settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/alloc.h"
#include "base/json.h"
#include "base/result.h"
#include "base/text.h"

namespace {

constexpr const char *runtime_type = "Premiumize";

// A member read as text: a string as it is, an integer in decimal, a boolean
// as "true"/"false"; anything else counts as absent.
const char *sval(yyjson_val *v, char (&scratch)[256]) {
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

// A text without leading and trailing TAB, LF, CR and SPACE; none when s is
// absent or nothing remains.
struct trimmed {
    const char *s = nullptr;
    size_t n = 0;
};

trimmed trim(const char *s) {
    if (!s)
        return {};
    while (blank(*s))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && blank(s[n - 1]))
        --n;
    return n ? trimmed{s, n} : trimmed{};
}

// The trimmed text of a member, else of its fallback (may be NULL); scratch
// holds a number's digits.
trimmed trimmed_member(yyjson_val *v, yyjson_val *fallback, char (&scratch)[256]) {
    trimmed t = trim(sval(v, scratch));
    if (!t.s && fallback)
        t = trim(sval(fallback, scratch));
    return t;
}

// Copies the three texts into cfg, in its local area when they fit, else in
// one heap block. A copy that cannot be made fails the parse rather than
// dropping a value: a lost key or ID would be a wrong answer, not a degraded
// one. False when memory is short.
bool keep(kdra_cfg *cfg, const trimmed (&t)[3]) {
    size_t total = 0;
    for (const trimmed &x : t)
        total += x.s ? x.n + 1 : 0;
    char *w = cfg->local;
    if (total > sizeof cfg->local) {
        cfg->block = static_cast<char *>(kdra_malloc(total));
        if (!cfg->block)
            return false;
        w = cfg->block;
    }
    char **slots[] = {&cfg->api_key, &cfg->custom_name, &cfg->id};
    for (size_t i = 0; i < 3; ++i) {
        if (!t[i].s)
            continue;
        std::memcpy(w, t[i].s, t[i].n);
        w[t[i].n] = '\0';
        *slots[i] = w;
        w += t[i].n + 1;
    }
    return true;
}

} // namespace

int kdra_cfg_parse(const char *settings, int require_key, kdra_cfg *cfg, char *msg,
                   size_t msg_cap) {
    size_t len = settings ? strnlen(settings, kdra_settings_max + 1) : 0;
    return kdra_cfg_parse_measured(settings, len, require_key, cfg, msg, msg_cap);
}

int kdra_cfg_parse_measured(const char *settings, size_t len, int require_key, kdra_cfg *cfg,
                            char *msg, size_t msg_cap) {
    cfg->api_key = cfg->custom_name = cfg->id = cfg->block = nullptr;
    if (!settings) {
        kdra_msgf(msg, msg_cap, "settings are NULL");
        return KDRA_E_ARGUMENT;
    }
    if (len > kdra_settings_max) {
        kdra_msgf(msg, msg_cap, "settings are larger than 1 MiB");
        return KDRA_E_ARGUMENT;
    }
    kdra_small_doc doc;
    doc.read(settings, len);
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "settings are not a JSON object");
        return KDRA_E_ARGUMENT;
    }
    // All members in one walk, each by the first occurrence of its key.
    yyjson_val *v[6];
    kdra_json_pick(root, v, "RuntimeType", "APIKey", "ClientSecret", "CustomName", "ClientId",
                   "ID");
    char scratch[256];
    const char *rt = sval(v[0], scratch);
    if (rt && rt[0] && std::strcmp(rt, runtime_type) != 0) {
        kdra_msgf(msg, msg_cap, "RuntimeType is \"%s\", this handler is \"%s\"", rt, runtime_type);
        return KDRA_E_ARGUMENT;
    }
    char scratch3[3][256];
    const trimmed texts[3] = {trimmed_member(v[1], v[2], scratch3[0]),
                              trimmed_member(v[3], v[4], scratch3[1]),
                              trimmed_member(v[5], nullptr, scratch3[2])};
    if (!keep(cfg, texts)) {
        kdra_cfg_free(cfg);
        return kdra_no_memory(msg, msg_cap);
    }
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
    std::free(cfg->block);
    cfg->api_key = cfg->custom_name = cfg->id = cfg->block = nullptr;
}
