// Magnet links and torrent files as byte tests.
#include <gtest/gtest.h>

#include <string>

#include "ops/recognise.h"

namespace {

// Table-driven tests for kdra_link_is_magnet and kdra_sniff_torrent: each row pairs an input with
// the expected 1 or 0, a loop checks every row and prints the input that fails, and a null pointer
// is checked on its own. The magnet rows vary hash length, alphabet and prefix case. The torrent
// rows vary the counted length, so a key ends exactly at that length or one byte past it.
const std::string hex40 = "0123456789abcdefABCDEF0123456789abcdef01";
const std::string b32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// pre.substr(8) drops the 8 characters of "magnet:?", leaving "xt=urn:btih:" to use as a later
// parameter after "&".
const std::string pre = "magnet:?xt=urn:btih:";

struct magnet_case {
    std::string link;
    int want;
};

TEST(MagnetLink, Table) {
    // The lowercase 32-character form is expected to pass just like b32.
    std::string lower32 = "abcdefghijklmnopqrstuvwxyz234567";
    const magnet_case cases[] = {
        {pre + hex40, 1},
        {pre + hex40 + "&dn=name&tr=x", 1},
        {"magnet:?dn=a&" + pre.substr(8) + hex40, 1},
        {pre + b32, 1},
        {pre + lower32, 1},
        {pre + hex40.substr(0, 39), 0},
        {pre + hex40 + "0", 0},
        {pre + hex40.substr(0, 39) + "g", 0},
        {pre + b32.substr(0, 31) + "0", 0},
        {pre + b32.substr(0, 31) + "1", 0},
        {pre + b32.substr(0, 31) + "8", 0},
        {pre + b32.substr(0, 31) + "9", 0},
        {pre + b32.substr(0, 31), 0},
        {pre + "&dn=x", 0},
        {pre, 0},
        {"MAGNET:?xt=urn:btih:" + hex40, 0},
        {"xt=urn:btih:" + hex40, 0},
        {"magnet:?xt=urn:btmh:" + hex40, 0},
        {"magnet:?xt=urn:BTIH:" + hex40, 0},
        // Only the first occurrence is judged.
        {pre + "0123456789&" + pre.substr(8) + hex40, 0},
        {"magnet:", 0},
        {"", 0},
        {"https://example.org/a.torrent", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kdra_link_is_magnet(c.link.c_str()), c.want) << c.link;
    EXPECT_EQ(kdra_link_is_magnet(nullptr), 0);
}

struct torrent_case {
    std::string bytes;
    // Passed instead of bytes.size(), so a row can count fewer bytes than the string holds: 16 of
    // ann_info's 17 leaves out the final "o".
    size_t len; // counted bytes
    int want;
};

TEST(TorrentSniff, Table) {
    const std::string ann_info = "d8:announce4:info";
    const torrent_case cases[] = {
        {ann_info, 17, 1},
        // "4:info" would end one byte past the counted bytes.
        {ann_info, 16, 0},
        {"d4:info8:announce", 17, 1},
        // "8:announce" ends exactly at the last counted byte, then not.
        {"d4:info8:announce", 16, 0},
        {"d4:infod6:lengthi5eee", 21, 0},
        {"d4:path6:length4:info", 21, 1},
        {"d4:path6:length4:info", 20, 0},
        {"d14:infoxx8:announcexx", 22, 1},
        {"d4:INFO8:announcexxxxxx", 23, 0},
        {" d8:announce4:info", 18, 0},
        {"x8:announce4:info", 17, 0},
        {"d8:announce4:inf", 15, 0},
        {"d8:announce4:in", 15, 0},
        // A NUL among the counted bytes is an ordinary byte.
        {std::string("d8:announce\0"
                     "4:info",
                     18),
         18, 1},
        {"d1:a4:info1:b8:announceee", 25, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kdra_sniff_torrent(c.bytes.data(), c.len), c.want) << c.bytes << " / " << c.len;
    // A null buffer with a nonzero length is still expected to return 0.
    EXPECT_EQ(kdra_sniff_torrent(nullptr, 100), 0);
}

} // namespace
