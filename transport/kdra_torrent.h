// Torrent files as magnet links, for answers that cannot cross the text
// interface whole (they hold NUL bytes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kdra_curl_detail {

// What one magnet may carry: the hash is always whole, then the name when it
// fits whole, then as many trackers as fit.
inline constexpr size_t magnet_max_bytes = 8192;
inline constexpr size_t magnet_max_trackers = 100;

// When data is exactly one strict bencoded dictionary (keys sorted and unique,
// no leading zeros, no "-0", nothing after it) with an "info" dictionary,
// stores the equivalent magnet link in magnet and returns true. The hashes
// are over the info value's bytes as they stand in data: "xt=urn:btih:" with
// the SHA-1 unless the info is v2 only ("meta version" 2 and no "pieces"),
// then "xt=urn:btmh:1220" with the SHA-256 when "meta version" is 2. "dn" is
// the info's "name.utf-8", else its "name", left out when it would not fit
// whole. Each distinct tracker of "announce" and "announce-list" becomes a
// "tr" parameter, in order, while the caps above allow.
// Otherwise returns false and leaves magnet alone. May throw std::bad_alloc.
bool torrent_to_magnet(std::string_view data, std::string &magnet);

} // namespace kdra_curl_detail
