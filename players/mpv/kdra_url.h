// The kdra:// URLs the plug-in answers, and the playlists it hands mpv.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kdra_mpv {

enum class target_kind {
    file,          // kdra://files/PATH: one file of the flat file listing
    folder_prefix, // kdra://files/PATH/: every file under PATH (empty: all)
    transfer,      // kdra://transfers/NAME: the transfer's folder
    locator        // kdra://LOCATOR: a locator from a listing, folder or file
};

struct target {
    target_kind kind;
    std::string text; // the percent-decoded path, prefix, name or locator
};

// True for a URL in the kdra scheme (any letter case); mpv's other URLs are
// left alone.
bool is_kdra_url(std::string_view url);

// Reads a kdra:// URL; nullopt with one line in `error` when it names
// nothing the plug-in knows.
std::optional<target> parse_target(std::string_view url, std::string &error);

// The kdra:// URL of a listing's locator, as playlist entries carry it.
std::string locator_url(std::string_view locator);

struct playlist_item {
    std::string path;  // where the file sits below the played folder; sets the order
    std::string title; // the file's name
    std::string url;
};

// An M3U playlist with the titles, in the items' order, for mpv's memory://.
std::string m3u(const std::vector<playlist_item> &items);

} // namespace kdra_mpv
