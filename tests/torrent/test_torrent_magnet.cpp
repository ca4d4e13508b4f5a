// Torrent files turned into magnet links, byte by byte.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "kdra_torrent.h"

namespace {

using kdra_curl_detail::magnet_max_bytes;
using kdra_curl_detail::magnet_max_trackers;
using kdra_curl_detail::torrent_to_magnet;

// A small bencode writer; dictionaries keep the order they are given.
std::string b(const std::string &s) {
    return std::to_string(s.size()) + ":" + s;
}

std::string num(long long n) {
    return "i" + std::to_string(n) + "e";
}

std::string list(std::initializer_list<std::string> items) {
    std::string out = "l";
    for (const std::string &i : items)
        out += i;
    return out + "e";
}

std::string dict(std::initializer_list<std::pair<std::string, std::string>> members) {
    std::string out = "d";
    for (const auto &[k, v] : members)
        out += b(k) + v;
    return out + "e";
}

std::string raw_digest(const EVP_MD *md, const std::string &bytes) {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), sum, &len, md, nullptr), 1);
    return std::string(reinterpret_cast<const char *>(sum), len);
}

std::string digest_hex(const EVP_MD *md, const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw_digest(md, bytes)) {
        hex += digits[c >> 4];
        hex += digits[c & 0xf];
    }
    return hex;
}

std::string sha1_hex(const std::string &s) {
    return digest_hex(EVP_sha1(), s);
}

std::string sha256_hex(const std::string &s) {
    return digest_hex(EVP_sha256(), s);
}

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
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
    // Only the info value's own bytes count, whatever stands around them.
    const std::string info = dict({{"length", num(1)}, {"name", b("x")}, {"pieces", b("p")}});
    const std::string t = dict({{"announce", b("http://a/")},
                                {"comment", b("d4:infod4:name1:yee")},
                                {"info", info},
                                {"url-list", list({b("http://w/")})}});
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet(t, magnet));
    EXPECT_EQ(magnet, "magnet:?xt=urn:btih:" + sha1_hex(info) + "&dn=x&tr=http%3A%2F%2Fa%2F");
}

// v1 keeps its SHA-1 "btih"; v2 names the content by the SHA-256 "btmh" of
// the same bytes; a hybrid carries both.
TEST(TorrentMagnet, HashesFollowTheMetaVersion) {
    const std::string tree = dict({{"x", dict({{"", dict({{"length", num(1)}})}})}});
    struct row {
        const char *what;
        std::string info;
        bool btih, btmh;
    } rows[] = {
        {"v1", dict({{"length", num(1)}, {"name", b("x")}, {"pieces", b("p")}}), true, false},
        {"v2 only", dict({{"file tree", tree}, {"meta version", num(2)}, {"name", b("x")}}), false,
         true},
        {"hybrid",
         dict({{"file tree", tree},
               {"length", num(1)},
               {"meta version", num(2)},
               {"name", b("x")},
               {"pieces", b("p")}}),
         true, true},
        {"no pieces, no version", dict({{"name", b("x")}}), true, false},
        {"meta version 1", dict({{"meta version", num(1)}, {"name", b("x")}}), true, false},
        {"meta version as text", dict({{"meta version", b("2")}, {"name", b("x")}}), true, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string want = "magnet:?";
        if (r.btih)
            want += "xt=urn:btih:" + sha1_hex(r.info);
        if (r.btih && r.btmh)
            want += "&";
        if (r.btmh)
            want += "xt=urn:btmh:1220" + sha256_hex(r.info);
        want += "&dn=x";
        std::string magnet;
        ASSERT_TRUE(torrent_to_magnet(dict({{"info", r.info}}), magnet));
        EXPECT_EQ(magnet, want);
    }
}

// The info dictionaries libtorrent 2.0.8 writes for a 5-byte file "k.txt"
// holding "kdra\n" (16 KiB pieces), v2 only and hybrid, rebuilt byte for
// byte; the expected hex is what libtorrent reports as their info-hashes.
TEST(TorrentMagnet, HashesMatchARealClient) {
    const std::string content = "kdra\n";
    const std::string tree = dict(
        {{"k.txt", dict({{"", dict({{"length", num(5)},
                                    {"pieces root", b(raw_digest(EVP_sha256(), content))}})}})}});
    const std::string v2 = dict({{"file tree", tree},
                                 {"meta version", num(2)},
                                 {"name", b("k.txt")},
                                 {"piece length", num(16384)}});
    const std::string hybrid = dict({{"file tree", tree},
                                     {"length", num(5)},
                                     {"meta version", num(2)},
                                     {"name", b("k.txt")},
                                     {"piece length", num(16384)},
                                     {"pieces", b(raw_digest(EVP_sha1(), content))}});
    // Outside info, as libtorrent writes it: only the info value is hashed.
    auto torrent = [](const std::string &info) {
        return dict({{"creation date", num(1700000000)}, {"info", info}, {"piece layers", "de"}});
    };
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet(torrent(v2), magnet));
    EXPECT_EQ(magnet, "magnet:?xt=urn:btmh:1220"
                      "110cbbba6556303675ac2a60d2c5415970ebc4edbee5167fa3c2949f54ca3739&dn=k.txt");
    ASSERT_TRUE(torrent_to_magnet(torrent(hybrid), magnet));
    EXPECT_EQ(magnet, "magnet:?xt=urn:btih:77f55383d9b901d3f450fd037594b745a9844faa"
                      "&xt=urn:btmh:1220"
                      "d1b247f32d1f37d09df2cd77d6ebd36356840d308b6148819b01862660abcf56&dn=k.txt");
}

TEST(TorrentMagnet, Utf8NameIsPreferred) {
    struct row {
        std::string members, dn;
    } rows[] = {
        {"4:name1:a", "a"},
        {"4:name1:a10:name.utf-81:b", "b"},
        {"10:name.utf-81:b", "b"},
        {"4:name1:a10:name.utf-80:", "a"},
        {"4:name1:a10:name.utf-8i1e", "a"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.members);
        std::string magnet;
        ASSERT_TRUE(torrent_to_magnet("d4:infod" + r.members + "ee", magnet));
        EXPECT_EQ(magnet.substr(magnet.find("&dn=")), "&dn=" + r.dn);
    }
}

TEST(TorrentMagnet, RefusesWhatIsNotATorrent) {
    const std::string deep(5000, 'l');
    const std::string rows[] = {
        "",
        "hello",
        "l4:infoe",                    // not a dictionary
        "de",                          // no info
        "d8:announce3:abce",           // no info
        "d4:info5:helloe",             // info not a dictionary
        "d4:infod4:name1:x",           // cut short
        "d4:infod4:name9:xe",          // string longer than the data
        "d4:infod6:lengthi1x",         // bad integer
        "d4:infod6:lengthiee",         // integer without digits
        "d4:infod6:lengthi-ee",        // minus without digits
        "d4:infod" + deep + "ee",      // nesting without end
        "d999999999999999999:xe",      // absurd length
        std::string("d4:info\0\0", 9), // NUL where a value should start
        // Not the one canonical encoding, so not the bytes the hash is over.
        "d4:infod4:name1:xe4:infod4:name1:yee",        // info twice
        "d4:infod4:name1:xe8:announce1:ae",            // top-level keys unsorted
        "d4:infod4:name1:x4:name1:yee",                // a key repeated in info
        "d4:infod4:name1:x6:lengthi1eee",              // info keys unsorted
        "d4:infod5:filesld4:pathl1:ae6:lengthi1eeeee", // unsorted deeper down
        "d4:infod6:lengthi01eee",                      // leading zero
        "d4:infod6:lengthi-01eee",                     // leading zero after the minus
        "d4:infod6:lengthi-0eee",                      // minus zero
        "d4:infod4:name01:xee",                        // leading zero in a length
        "d04:infod4:name1:xee",                        // leading zero in a key's length
        "d4:infod4:name1:xeex",                        // a byte after the dictionary
        "d4:infod4:name1:xeede",                       // a second dictionary
        std::string("d4:infod4:name1:xee\0", 20),
    };
    for (const std::string &r : rows) {
        SCOPED_TRACE(r.substr(0, 48));
        std::string magnet = "untouched";
        EXPECT_FALSE(torrent_to_magnet(r, magnet));
        EXPECT_EQ(magnet, "untouched");
    }
}

TEST(TorrentMagnet, CanonicalNumbersAreFine) {
    std::string magnet;
    EXPECT_TRUE(torrent_to_magnet("d4:infod1:ai0e1:bi-1e1:ci10e1:d0:ee", magnet));
}

TEST(TorrentMagnet, NestingIsBounded) {
    // The top-level dictionary, info and lists: 64 containers deep at most.
    auto nested = [](size_t lists) {
        return "d4:infod1:x" + std::string(lists, 'l') + std::string(lists, 'e') + "ee";
    };
    std::string magnet;
    EXPECT_TRUE(torrent_to_magnet(nested(62), magnet));
    EXPECT_FALSE(torrent_to_magnet(nested(63), magnet));
}

TEST(TorrentMagnet, BinaryPiecesAreFine) {
    std::string pieces("\0\x01\xff\0", 4);
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet("d4:infod6:pieces" + b(pieces) + "ee", magnet));
    EXPECT_EQ(magnet.rfind("magnet:?xt=urn:btih:", 0), 0u);
}

std::string tracker(size_t i) {
    return "udp://t" + std::to_string(i) + ".example:6969/announce";
}

// 100,000 trackers, each given twice: read in one pass (it once took
// seconds), and only the first distinct ones go into the magnet.
TEST(TorrentMagnet, ManyTrackersAreCapped) {
    std::string tier1 = "l", tier2 = "l";
    for (size_t i = 0; i < 100000; ++i) {
        tier1 += b(tracker(i));
        tier2 += b(tracker(i));
    }
    const std::string t = "d13:announce-listl" + tier1 + "e" + tier2 + "ee4:info" + kInfo + "e";
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet(t, magnet));
    EXPECT_EQ(count(magnet, "&tr="), magnet_max_trackers);
    EXPECT_LE(magnet.size(), magnet_max_bytes);
    EXPECT_EQ(magnet.rfind("magnet:?xt=urn:btih:" + kInfoHash + "&dn=x&tr=udp%3A%2F%2Ft0.", 0), 0u);
    EXPECT_NE(magnet.find("&tr=udp%3A%2F%2Ft99.example%3A6969%2Fannounce"), std::string::npos);
    EXPECT_EQ(magnet.find("t100.example"), std::string::npos);
}

TEST(TorrentMagnet, LongTrackersStopAtTheSizeCap) {
    const std::string pad(200, 'a');
    std::string tier = "l";
    tier += b("http://" + std::string(magnet_max_bytes, 'x') + "/"); // never fits
    for (size_t i = 0; i < 60; ++i)
        tier += b("http://" + pad + std::to_string(i) + "/");
    const std::string t = "d13:announce-listl" + tier + "ee4:info" + kInfo + "e";
    std::string magnet;
    ASSERT_TRUE(torrent_to_magnet(t, magnet));
    EXPECT_LE(magnet.size(), magnet_max_bytes);
    EXPECT_EQ(magnet.find("xxx"), std::string::npos);
    const size_t n = count(magnet, "&tr=");
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, 60u);
    // Another tracker of the same length would not have fitted.
    const size_t one = magnet.size() - magnet.rfind("&tr=");
    EXPECT_GT(magnet.size() + one, magnet_max_bytes);
}

// The name is kept whole or left out, never cut; it goes in before trackers.
TEST(TorrentMagnet, NameIsWholeOrLeftOut) {
    const size_t base =
        std::string("magnet:?xt=urn:btih:").size() + 40 + std::string("&dn=").size();
    const size_t room = magnet_max_bytes - base;
    struct row {
        const char *what;
        std::string name;
        bool kept;
    } rows[] = {
        {"fills the magnet", std::string(room, 'n'), true},
        {"one byte too long", std::string(room + 1, 'n'), false},
        {"too long once encoded", std::string(room / 2, ' '), false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string t = "d8:announce" + b("http://a/") + "4:infod4:name" + b(r.name) + "ee";
        std::string magnet;
        ASSERT_TRUE(torrent_to_magnet(t, magnet));
        const std::string head = "magnet:?xt=urn:btih:" + sha1_hex("d4:name" + b(r.name) + "e");
        if (r.kept) {
            EXPECT_EQ(magnet, head + "&dn=" + r.name);
        } else {
            EXPECT_EQ(magnet, head + "&tr=http%3A%2F%2Fa%2F");
        }
    }
}

} // namespace
