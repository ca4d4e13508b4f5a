// The host's settings JSON and its parser.
#pragma once

#include <cstddef>

// Three texts, each NULL when absent, held in local when they fit there and
// otherwise in one heap block.
struct kdra_cfg {
    char *api_key;     // "APIKey", else "ClientSecret"
    char *custom_name; // "CustomName", else "ClientId"
    char *id;          // "ID"
    char *block;
    char local[192];
};

// The longest settings text accepted.
inline constexpr size_t kdra_settings_max = 1048576;

// Fills cfg (cleared first) and answers KDRA_OK, or writes one line into msg
// and answers KDRA_E_ARGUMENT (KDRA_E_FAILED when memory is short).
int kdra_cfg_parse(const char *settings, int require_key, kdra_cfg *cfg, char *msg, size_t msg_cap);
// The same for settings already measured: len is strnlen(settings,
// kdra_settings_max + 1).
int kdra_cfg_parse_measured(const char *settings, size_t len, int require_key, kdra_cfg *cfg,
                            char *msg, size_t msg_cap);
// Frees the texts and clears them; safe to call again.
void kdra_cfg_free(kdra_cfg *cfg);
