// Placeholder until the entry reader is built.
#include "kdra_util.h"
#include "kdra_wire.h"
int kdra_entry_link(const char *, char **link, char **item_id, char *msg, size_t cap) { *link = nullptr; *item_id = nullptr; kdra_msgf(msg, cap, "not built"); return -5; }
