// The transfer answers: transfer/create's new transfer, and the
// direct-download rows of transfer/directdl.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/json.h"

// transfer/create answer: the new transfer's id and the whole answer as
// compact JSON. KDRA_OK or KDRA_E_FAILED. The caller frees both outputs with
// free() whatever the result. A copy that fails once the id is read names
// the transfer, which the service has added. secret as for
// kdra_parse_success.
int kdra_parse_transfer_create(const char *text, size_t len, char **id_out, char **json_out,
                               char *msg, size_t msg_cap, const char *secret = nullptr);

// Writes "out of memory after adding transfer <id>" into msg and answers
// KDRA_E_FAILED: the transfer stays on the account, and the host learns
// which one to find or remove instead of adding it again.
int kdra_no_memory_after_add(const char *id, char *msg, size_t msg_cap);

// One direct-download row; its texts are borrowed (see kdra_links).
struct kdra_link {
    const char *path; // or NULL
    const char *link; // or NULL
    int64_t size;     // -1 when not given
};

// Rows in answer order; starts zeroed. The rows' texts live in doc, the
// parsed answer, which the list owns; rows pushed by hand borrow theirs from
// the caller.
struct kdra_links {
    kdra_link *rows;
    size_t count;
    size_t cap;
    yyjson_doc *doc;
};
// Appends a row, growing the array 16, 32, 64, ... False when the array
// cannot grow (nothing changes).
[[nodiscard]] bool kdra_links_push(kdra_links *list, const char *path, const char *link,
                                   int64_t size);
// Releases the array and the answer and resets the list; NULL and repeated
// calls are harmless.
void kdra_links_free(kdra_links *list);

// At most this many rows are read from an answer.
inline constexpr size_t kdra_links_max = 4097;

// Empties list, then reads the rows of the answer's "content" array into it
// (at most 4097); the list takes doc over (NULL is allowed). False when memory ran short: list
// is then empty, since a choice among part of the rows could be the wrong
// one.
[[nodiscard]] bool kdra_links_read(yyjson_doc *doc, kdra_links *list);
