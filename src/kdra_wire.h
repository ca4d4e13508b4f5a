// The service's answers: envelope check and error mapping, the
// transfer/create answer, the direct-link rows, and the host's entry JSON.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdra_json.h"

// Parses the answer and checks its "status". On 0 the caller owns *doc_out
// (free with yyjson_doc_free) and *root_out is its root object; on failure
// both are NULL and msg holds "Premiumize error..." or a shape complaint.
int kdra_parse_envelope(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                        char *msg, size_t msg_cap);
// The same, with the failure line prefixed by label and ": ".
int kdra_parse_success(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                       const char *label, char *msg, size_t msg_cap);
// True when root is an object whose "status" is exactly the string "success".
bool kdra_envelope_success(yyjson_val *root);

// transfer/create answer: the new transfer's id and the whole answer as
// compact JSON. 0 or -5. The caller frees both outputs with free() whatever
// the result.
int kdra_parse_transfer_create(const char *text, size_t len, char **id_out, char **json_out,
                               char *msg, size_t msg_cap);

// One direct-download row.
struct kdra_link {
    char *path;   // owned or NULL
    char *link;   // owned or NULL
    int64_t size; // -1 when not given
};

// Rows in answer order; starts zeroed. Grows 16, 32, 64, ...
struct kdra_links {
    kdra_link *rows;
    size_t count;
    size_t cap;
};
// Appends a row, taking ownership of path and link even on failure.
// 0, or -1 when the array cannot grow (nothing else changes).
int kdra_links_push(kdra_links *list, char *path, char *link, int64_t size);
// Releases every row and the array and resets the list; NULL and repeated
// calls are harmless.
void kdra_links_free(kdra_links *list);

// Reads the host's entry JSON: the first non-empty string of "locator",
// "link", "path", "id", "item_id" decides. A "locator", "link" or "path" goes
// to *link, except a prefixed locator without "://", whose identifier after
// the prefix goes to *item_id; an "id" goes to *item_id, without its prefix
// when it has the locator form; an "item_id" goes there unchanged. At most one
// output is set, a fresh copy the caller frees. -8 when the entry is not a
// JSON object, -2 when no member counts, -5 out of memory.
int kdra_entry_link(const char *entry, char **link, char **item_id, char *msg, size_t msg_cap);
// The locator form: "f" or "t", then a letter, digit, "-" or "_"; the
// identifier is the text after the prefix. False for NULL.
bool kdra_is_locator(const char *text);
