// Placeholder until season recognition is built.
#include "kdra_season.h"
int kdra_season_episode(const char *, int32_t *, int32_t *) { return 0; }
