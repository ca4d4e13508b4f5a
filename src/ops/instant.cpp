// The instant file of a transfer/directdl answer: the requested episode of a
// season pack, or the largest file with a direct link.
#include "ops/instant.h"

#include "base/text.h"
#include "ops/season.h"

namespace {

bool candidate(const kdra_link &row) {
    return row.link && *row.link;
}

} // namespace

const kdra_link *kdra_instant_pick(const kdra_links *list, int full_season, int32_t season,
                                   int32_t episode) {
    if (full_season && episode > 0) {
        // A season pack yields its episode or nothing; size plays no part.
        for (size_t i = 0; i < list->count; ++i) {
            const kdra_link &row = list->rows[i];
            if (!candidate(row) || !row.path || !*row.path)
                continue;
            int32_t s, e;
            if (kdra_season_episode(kdra_base_name(row.path, "/"), &s, &e) && s == season &&
                e == episode)
                return &row;
        }
        return nullptr;
    }
    const kdra_link *best = nullptr;
    for (size_t i = 0; i < list->count; ++i) {
        const kdra_link &row = list->rows[i];
        if (!candidate(row) || row.size < 0)
            continue;
        if (!best || row.size > best->size)
            best = &row;
    }
    return best;
}
