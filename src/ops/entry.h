// The host's entry JSON for a stream call, and the locator form by which
// listed entries come back.
#pragma once

#include <cstddef>

#include "base/json.h"

// Reads the host's entry JSON: the first non-empty string of "locator",
// "link", "path", "id", "item_id" decides. A "locator", "link" or "path" goes
// to *link, except a prefixed locator without "://", whose identifier after
// the prefix goes to *item_id; an "id" goes to *item_id, without its prefix
// when it has the locator form; an "item_id" goes there unchanged. At most one
// output is set; it points into *doc, which holds the parsed entry, and
// lives as long as doc. len is the entry's length. KDRA_E_ARGUMENT when the
// entry is not a JSON object, KDRA_E_NOT_FOUND when no member counts.
int kdra_entry_link(const char *entry, size_t len, kdra_small_doc *doc, kdra_text *link,
                    kdra_text *item_id, char *msg, size_t msg_cap);
// The locator form: "f" or "t", then a letter, digit, "-" or "_"; the
// identifier is the text after the prefix. False for NULL.
bool kdra_is_locator(const char *text);
