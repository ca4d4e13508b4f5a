// Season and episode numbers from release names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ops/season.h"

namespace {

struct se_case {
    const char *name;
    int ok;
    int32_t season;
    int32_t episode;
};

const se_case cases[] = {
    // Season and episode tokens, in either order, apart or together.
    {"Show.S01E02.720p", 1, 1, 2},
    {"Show S1E2", 1, 1, 2},
    {"SHOW s1e1", 1, 1, 1},
    {"Show.S2.E5", 1, 2, 5},
    {"S1 E2", 1, 1, 2},
    {"E05 S02", 1, 2, 5},
    {"Show S100E07 S3", 1, 3, 7},
    {"S01E02S03E04", 1, 1, 2},
    {"Mars2 E05", 1, 2, 5},
    {"show s01e123", 0, 0, 0},
    {"Show S01E00", 0, 0, 0},
    {"Season 3 Episode 4 S01E02", 1, 1, 2},
    // Season and episode words.
    {"Show.Season 2 Episode 7", 1, 2, 7},
    {"SEASON 12 EPISODE 3", 1, 12, 3},
    {"Season  2 Episode 5", 0, 0, 0},
    {"season 02 episode 005", 0, 0, 0},
    {"season 1 episode 0 1x03", 1, 1, 3},
    // Cross form.
    {"Show 1x02", 1, 1, 2},
    {"Show 1X05", 0, 0, 0},
    {"123x05", 1, 23, 5},
    {"1920x1080", 0, 0, 0},
    {"Show 1x100 2x3", 1, 2, 3},
    {"Show 0x05 2x3", 0, 0, 0},
    // Bare number between spaces.
    {"Show 12 ", 1, 1, 12},
    {" 1 ", 1, 1, 1},
    {"Show 5", 0, 0, 0},
    {"Show\t7 ", 0, 0, 0},
    {"Show 12345 ", 0, 0, 0},
    {"Show 12345 7 ", 1, 1, 7},
    {"Show 892 ", 1, 21, 892},
    {"Show 0900 ", 1, 21, 900},
    {"Show 1199 ", 1, 21, 1199},
    {"Show 891 ", 1, 1, 891},
    {"Show 1200 ", 1, 1, 1200},
    {"Show 2019 ", 1, 1, 2019},
    {"a 0 5 ", 0, 0, 0},
    // The bare number comes before the episode-only form.
    {"Show 7 E05", 1, 1, 7},
    {" 00 E05", 1, 1, 5},
    // "season" anywhere turns the bare number and episode-only forms off.
    {"Show Season 1 12 ", 0, 0, 0},
    {"Preseason 5 E3", 0, 0, 0},
    // Episode only.
    {"Show S00E05", 1, 1, 5},
    {"Ep7", 1, 1, 7},
    {"Show Ep07 more", 1, 1, 7},
    {"EP7", 0, 0, 0},
    {"ep07", 0, 0, 0},
    {"Ep 5", 0, 0, 0},
    {"Show E0 Ep5", 0, 0, 0},
    {"Some1", 1, 1, 1},
    // Season token with "ep".
    {"Show S02EP05", 1, 2, 5},
    {"S1eP2", 1, 1, 2},
    {"Season 3 S02EP04", 1, 2, 4},
    {"Season S03EP0", 0, 0, 0},
    {"", 0, 0, 0},
};

TEST(SeasonEpisode, Table) {
    for (const auto &c : cases) {
        int32_t s = -7, e = -7;
        int ok = kdra_season_episode(c.name, &s, &e);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(s, c.season) << c.name;
            EXPECT_EQ(e, c.episode) << c.name;
        } else {
            // Outputs stay untouched when nothing is recognised.
            EXPECT_EQ(s, -7) << c.name;
            EXPECT_EQ(e, -7) << c.name;
        }
    }
}

TEST(SeasonEpisode, NullName) {
    int32_t s = -7, e = -7;
    EXPECT_EQ(kdra_season_episode(nullptr, &s, &e), 0);
    EXPECT_EQ(s, -7);
    EXPECT_EQ(e, -7);
}

// Short numbers at the very end of the text: the scanner must stop at the NUL.
TEST(SeasonEpisode, EndOfText) {
    const char *texts[] = {
        "S",   "E",    "Ep", "S1", "x", "1x", "season", "season 1", "season 1 episode",
        "S1e", "S1ep", " 1"};
    for (const char *t : texts) {
        // An exact-size heap copy, so that ASan sees a read past the NUL.
        size_t n = std::strlen(t) + 1;
        std::unique_ptr<char[]> heap(new char[n]);
        std::memcpy(heap.get(), t, n);
        int32_t s, e;
        EXPECT_EQ(kdra_season_episode(heap.get(), &s, &e), 0) << t;
    }
}

} // namespace
