// Torrent files as magnet links, for answers that cannot cross the text
// interface whole (they hold NUL bytes).
#pragma once

#include <string>
#include <string_view>

namespace kdra_curl_detail {

// When data is a bencoded torrent (a dictionary with an "info" dictionary),
// stores the equivalent magnet link in magnet and returns true: the info-hash
// is the SHA-1 of the info dictionary's bytes as they stand in data, "dn" is
// the info's name and each distinct tracker becomes a "tr" parameter.
// Otherwise returns false and leaves magnet alone. May throw std::bad_alloc.
bool torrent_to_magnet(std::string_view data, std::string &magnet);

} // namespace kdra_curl_detail
