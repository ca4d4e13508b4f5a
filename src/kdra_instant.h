// Which file of a transfer/directdl answer the download reports as instant.
#pragma once

#include <cstdint>

#include "kdra_json.h"
#include "kdra_wire.h"

// At most this many rows take part in the choice.
inline constexpr size_t kdra_instant_rows_max = 4097;

// Reads the rows of the answer's "content" array into list (at most 4097)
// and frees doc (NULL is allowed). 0, or -1 when memory ran short: list is
// then empty, since a choice among part of the rows could be the wrong one.
int kdra_instant_read(yyjson_doc *doc, kdra_links *list);
// The season-pack row (full_season on and episode > 0) or the largest
// candidate with a size of 0 or more; NULL when none qualifies. The row
// belongs to list.
const kdra_link *kdra_instant_pick(const kdra_links *list, int full_season, int32_t season,
                                   int32_t episode);
