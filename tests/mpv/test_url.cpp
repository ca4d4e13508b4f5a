// The kdra:// URLs the plug-in reads and the playlists it writes.
#include <gtest/gtest.h>

#include "kdra_url.h"

namespace {

using kdra_mpv::parse_target;
using kdra_mpv::target_kind;

TEST(KdraUrl, OnlyTheKdraSchemeIsTaken) {
    EXPECT_TRUE(kdra_mpv::is_kdra_url("kdra://files/a.mkv"));
    EXPECT_TRUE(kdra_mpv::is_kdra_url("KDRA://files/a.mkv"));
    for (const char *other : {"https://example.com/kdra://x", "kdra:/files/x", "file:///kdra",
                              "kdr://files/x", "", "/home/u/kdra://"})
        EXPECT_FALSE(kdra_mpv::is_kdra_url(other)) << other;
}

TEST(KdraUrl, TargetsAreReadAndDecoded) {
    struct row {
        const char *url;
        target_kind kind;
        const char *text;
    } rows[] = {
        {"kdra://files/Movies/Film.mkv", target_kind::file, "Movies/Film.mkv"},
        {"kdra://files/Films/Film%20(2020).mkv", target_kind::file, "Films/Film (2020).mkv"},
        {"kdra://files/a%2Bb+c.mkv", target_kind::file, "a+b+c.mkv"},
        {"kdra://files/100%.mkv", target_kind::file, "100%.mkv"},
        {"kdra://files/Show%20S01/", target_kind::folder_prefix, "Show S01"},
        {"kdra://files/Show/Season 1//", target_kind::folder_prefix, "Show/Season 1"},
        {"kdra://files/", target_kind::folder_prefix, ""},
        {"kdra://files", target_kind::folder_prefix, ""},
        {"kdra://transfers/Show%20S01", target_kind::transfer, "Show S01"},
        {"kdra://transfers/Show S01/", target_kind::transfer, "Show S01"},
        {"kdra://tAb3", target_kind::locator, "tAb3"},
        {"kdra://fQ7/", target_kind::locator, "fQ7"},
    };
    for (const row &r : rows) {
        std::string error;
        auto t = parse_target(r.url, error);
        // ASSERT_TRUE ends the test at the first URL that does not parse, because t is
        // dereferenced just below; the error text is streamed so the reason shows.
        ASSERT_TRUE(t) << r.url << ": " << error;
        EXPECT_EQ(t->kind, r.kind) << r.url;
        EXPECT_EQ(t->text, r.text) << r.url;
    }
}

// Each refusal must also leave a non-empty reason in error. The cases are: nothing after the
// scheme, transfers without a name, a bare locator that is too short or holds a dot or an encoded
// slash, a bare token starting with another letter, an unknown first segment, and another scheme.
TEST(KdraUrl, UrlsThatNameNothingAreRefusedWithAReason) {
    for (const char *url :
         {"kdra://", "kdra://transfers", "kdra://transfers/", "kdra://f", "kdra://f.x",
          "kdra://f%2Fx", "kdra://xAb3", "kdra://movies/a.mkv", "https://example.com/a.mkv"}) {
        std::string error;
        EXPECT_FALSE(parse_target(url, error)) << url;
        EXPECT_FALSE(error.empty()) << url;
    }
}

TEST(KdraUrl, LocatorUrlsReadBackAsTheLocator) {
    for (const char *locator : {"fQ7", "tAb3", "fa b", "fx/y%z\n"}) {
        std::string url = kdra_mpv::locator_url(locator);
        EXPECT_EQ(url.substr(7).find_first_of(" \n/"), std::string::npos) << url;
        std::string error;
        auto t = parse_target(url, error);
        ASSERT_TRUE(t) << url << ": " << error;
        EXPECT_EQ(t->kind, target_kind::locator);
        EXPECT_EQ(t->text, locator);
    }
}

// Each item carries a path, a title and a URL; the path ("a/1.wav") appears nowhere in the
// expected text. A newline in a title becomes a space, so the smuggled "#EXTINF" stays on the
// title line instead of starting an entry. An empty list still gets the "#EXTM3U" header.
TEST(KdraUrl, PlaylistHasOneTitleAndOneUrlLinePerItem) {
    std::string list =
        kdra_mpv::m3u({{"a/1.wav", "1.wav", "kdra://fA1"},
                       {"a/2\n#EXTINF:-1,x.wav", "2\n#EXTINF:-1,x.wav", "kdra://fA2"}});
    EXPECT_EQ(list, "#EXTM3U\n"
                    "#EXTINF:-1,1.wav\nkdra://fA1\n"
                    "#EXTINF:-1,2 #EXTINF:-1,x.wav\nkdra://fA2\n");
    EXPECT_EQ(kdra_mpv::m3u({}), "#EXTM3U\n");
}

} // namespace
