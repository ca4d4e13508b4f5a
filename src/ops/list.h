// The listings of the root, the transfers and the flat file list, and the
// entry writer they share with the folder listing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/buf.h"
#include "base/json.h"
#include "service/session.h"

// Each appends its JSON array to out and returns a result code; on failure
// msg holds one line and out is discarded by the caller.
int kdra_do_list_root(kdra_buf *out, char *msg, size_t msg_cap);
int kdra_do_list_transfers(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap);
int kdra_do_list_files(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap);

// One listing entry. Texts are borrowed from the parsed answer.
struct kdra_list_entry {
    kdra_text name;
    kdra_text path; // none: the path is the locator itself (transfer folders)
    bool folder;
    int64_t size; // -1 when the service gives no usable size
    char prefix;  // 't' or 'f', before ident in "id" and in the locator
    kdra_text ident;
    kdra_text link; // non-empty: the locator is this link
};
// Sets every member of *e, member by member: an aggregate assignment with
// defaulted members would clear the whole record first, once per row.
inline void kdra_list_entry_set(kdra_list_entry *e, kdra_text name, kdra_text path, bool folder,
                                int64_t size, char prefix, kdra_text ident, kdra_text link) {
    e->name = name;
    e->path = path;
    e->folder = folder;
    e->size = size;
    e->prefix = prefix;
    e->ident = ident;
    e->link = link;
}
// Turns a usable row into an entry; false skips the row.
using kdra_row_reader = bool (*)(yyjson_val *row, kdra_list_entry *entry);
// Walks the array member key of the document's root, turning each row with
// members into an entry with read_row, and brackets them. False when memory
// is short.
[[nodiscard]] bool kdra_write_listing(yyjson_doc *doc, const char *key, kdra_buf *out,
                                      kdra_row_reader read_row);
