// Season and episode numbers in release names.
#pragma once

#include <cstdint>

// 1 with both outputs written (each at least 1) when name carries a season
// and an episode, else 0 with neither written. No allocation.
int kdra_season_episode(const char *name, int32_t *season, int32_t *episode);
