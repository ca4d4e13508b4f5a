#include "kdra_url.h"

#include "text.h"

namespace kdra_mpv {

namespace {

constexpr std::string_view scheme = "kdra://";

// Only text is folded to lower case, so prefix must already be lower case; only ASCII A to Z are
// folded.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// As libkdra reads a folder argument: "f" or "t", then an identifier.
bool is_locator(std::string_view text) {
    // Only the first two characters are checked: "fAb12" and "t_x" pass, while "x1" or a lone "f"
    // fail.
    if (text.size() < 2 || (text[0] != 'f' && text[0] != 't'))
        return false;
    char c = text[1];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Playlist lines end at a line break; a name must not start a new one.
std::string one_line(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c == '\n' || c == '\r')
            c = ' ';
    return out;
}

} // namespace

bool is_kdra_url(std::string_view url) {
    return starts_with_nocase(url, scheme);
}

std::optional<target> parse_target(std::string_view url, std::string &error) {
    if (!is_kdra_url(url)) {
        error = "not a kdra:// URL";
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    // After the scheme, matching is case-sensitive; "filesX" is not a files URL and falls through
    // to the locator check.
    if (rest == "files" || rest.starts_with("files/")) {
        // The offset 5 or 6 skips "files" or "files/". Decoding happens before the slash test, so
        // an encoded slash at the end also makes a folder.
        std::string path = kdra_common::pct_decode(rest.substr(rest == "files" ? 5 : 6));
        // Every trailing slash is dropped: "files/a//" gives the prefix "a", and a bare "files"
        // gives the empty prefix, which means all files.
        if (path.empty() || path.back() == '/') {
            while (!path.empty() && path.back() == '/')
                path.pop_back();
            return target{target_kind::folder_prefix, path};
        }
        return target{target_kind::file, path};
    }
    if (rest == "transfers" || rest.starts_with("transfers/")) {
        std::string name = kdra_common::pct_decode(rest.substr(rest == "transfers" ? 9 : 10));
        // Only one trailing slash is removed here, unlike under files.
        if (!name.empty() && name.back() == '/')
            name.pop_back();
        if (name.empty()) {
            error = "kdra://transfers/ needs the name of a transfer";
            return std::nullopt;
        }
        return target{target_kind::transfer, name};
    }
    std::string locator = kdra_common::pct_decode(rest);
    if (!locator.empty() && locator.back() == '/')
        locator.pop_back();
    if (!is_locator(locator)) {
        error = "unknown kdra URL; use kdra://files/PATH, kdra://files/FOLDER/, "
                "kdra://transfers/NAME or kdra://LOCATOR";
        return std::nullopt;
    }
    return target{target_kind::locator, locator};
}

std::string locator_url(std::string_view locator) {
    return std::string(scheme) + kdra_common::pct_encode(locator);
}

std::string m3u(const std::vector<playlist_item> &items) {
    // Each item is an #EXTINF line with duration -1 (unknown) and the title, then its URL; the
    // path field is not written.
    std::string out = "#EXTM3U\n";
    for (const playlist_item &item : items) {
        out += "#EXTINF:-1," + one_line(item.title) + "\n";
        out += one_line(item.url) + "\n";
    }
    return out;
}

} // namespace kdra_mpv
