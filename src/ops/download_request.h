// The host's download request.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t kdra_link_max = 3072;

struct kdra_dlcfg {
    char *link;            // owned; after a successful parse non-empty, <= 3072 bytes
    int full_season;       // "FullSeason" is the literal true
    int32_t season;        // "Season", low 32 bits of an integer, else 0
    int32_t episode;       // "Episode", likewise
    int keep_instant_only; // "KeepInstantOnly" is the literal true
};

// KDRA_OK, or KDRA_E_ARGUMENT (KDRA_E_FAILED out of memory) with one line
// in msg; after a failure cfg owns nothing.
int kdra_dlcfg_parse(const char *json, kdra_dlcfg *cfg, char *msg, size_t msg_cap);
// Frees link and clears every field; safe to call again.
void kdra_dlcfg_free(kdra_dlcfg *cfg);
