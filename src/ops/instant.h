// Which file of a transfer/directdl answer the download reports as instant.
#pragma once

#include <cstdint>

#include "service/transfer.h"

// The season-pack row (full_season on and episode > 0) or the largest
// candidate with a size of 0 or more; NULL when none qualifies. The row
// belongs to list.
const kdra_link *kdra_instant_pick(const kdra_links *list, int full_season, int32_t season,
                                   int32_t episode);
