// Torrent files turned into magnet links, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "kdra_torrent.h"

namespace {

using kdra_curl_detail::torrent_to_magnet;

std::string b(const std::string &s) {
    return std::to_string(s.size()) + ":" + s;
}

// A torrent whose info dictionary is "d4:name1:xe" (hash computed apart).
const std::string kInfo = "d4:name1:xe";
const std::string kInfoHash = "c06fadd1439dd2d619fec4538d69a54e614bb831";

TEST(TorrentMagnet, HashNameAndTrackers) {
    std::string magnet;
    const std::string t = "d8:announce" + b("http://a/x") + "13:announce-listll" + b("http://a/x") +
                          b("udp://b:1") + "el" + b("udp://b:1") + b("http://c/?k=v&w") +
                          "ee7:comment" + b("hi") + "4:info" + kInfo + "e";
    ASSERT_TRUE(torrent_to_magnet(t, magnet));
    EXPECT_EQ(magnet, "magnet:?xt=urn:btih:" + kInfoHash +
                          "&dn=x&tr=http%3A%2F%2Fa%2Fx&tr=udp%3A%2F%2Fb%3A1"
                          "&tr=http%3A%2F%2Fc%2F%3Fk%3Dv%26w");
}

TEST(TorrentMagnet, NameIsOptionalAndEncoded) {
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet("d4:infod6:lengthi1eee", magnet));
    EXPECT_EQ(magnet.find("&dn="), std::string::npos);
    EXPECT_EQ(magnet.size(), std::string("magnet:?xt=urn:btih:").size() + 40);

    ASSERT_TRUE(torrent_to_magnet("d4:infod4:name" + b("a b&c\xc3\xa9") + "ee", magnet));
    EXPECT_NE(magnet.find("&dn=a%20b%26c%C3%A9"), std::string::npos) << magnet;
}

TEST(TorrentMagnet, InfoBytesAreHashedAsTheyStand) {
    // Same content, different bytes (unsorted keys): a different hash, as
    // the info-hash is over the bytes, not over a re-encoding.
    std::string a, c;
    ASSERT_TRUE(torrent_to_magnet("d4:infod4:name1:x6:lengthi1eee", a));
    ASSERT_TRUE(torrent_to_magnet("d4:infod6:lengthi1e4:name1:xee", c));
    EXPECT_NE(a.substr(0, 60), c.substr(0, 60));
}

TEST(TorrentMagnet, RefusesWhatIsNotATorrent) {
    const std::string deep(5000, 'l');
    const std::string rows[] = {
        "",
        "hello",
        "l4:infoe",                    // not a dictionary
        "d8:announce3:abce",           // no info
        "d4:info5:helloe",             // info not a dictionary
        "d4:infod4:name1:x",           // cut short
        "d4:infod4:name9:xe",          // string longer than the data
        "d4:infod6:lengthi1x",         // bad integer
        "d4:infod6:lengthiee",         // integer without digits
        "d4:infod" + deep + "ee",      // nesting without end
        "d999999999999999999:xe",      // absurd length
        std::string("d4:info\0\0", 9), // NUL where a value should start
    };
    for (const std::string &r : rows) {
        SCOPED_TRACE(r.substr(0, 40));
        std::string magnet = "untouched";
        EXPECT_FALSE(torrent_to_magnet(r, magnet));
        EXPECT_EQ(magnet, "untouched");
    }
}

TEST(TorrentMagnet, BinaryPiecesAreFine) {
    std::string pieces("\0\x01\xff\0", 4);
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet("d4:infod6:pieces" + b(pieces) + "ee", magnet));
    EXPECT_EQ(magnet.rfind("magnet:?xt=urn:btih:", 0), 0u);
}

} // namespace
