// What kind of source a download starts from.
#pragma once

#include <cstddef>

// 1 for "magnet:?" with a first "xt=urn:btih:" carrying a 40-hex or 32-base32
// info-hash, else 0. NULL gives 0.
int kdra_link_is_magnet(const char *link);
// 1 when the first len bytes start with "d" and hold the bencoded keys of a
// torrent metainfo file, else 0. NULL or len < 16 gives 0.
int kdra_sniff_torrent(const void *data, size_t len);
