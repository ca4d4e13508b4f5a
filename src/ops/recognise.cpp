// Source kinds of a download: magnet links with a usable info-hash, and the
// bencoded keys of a torrent metainfo file. Pure byte tests, no allocation.
#include "ops/recognise.h"

#include <cstring>

namespace {

bool is_hex(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_base32(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
}

bool all_of(const char *s, size_t n, bool (*ok)(unsigned char)) {
    for (size_t i = 0; i < n; ++i)
        if (!ok(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// A marker counts only where it lies wholly within the counted bytes.
bool marker_at(const unsigned char *p, size_t left, const char *marker, size_t mlen) {
    return left >= mlen && std::memcmp(p, marker, mlen) == 0;
}

} // namespace

int kdra_link_is_magnet(const char *link) {
    if (!link)
        return 0;
    // strncmp stops at a shorter string's NUL, which differs from the prefix.
    if (std::strncmp(link, "magnet:?", 8) != 0)
        return 0;
    static const char xt[] = "xt=urn:btih:";
    // Only the first occurrence is judged.
    const char *at = std::strstr(link, xt);
    if (!at)
        return 0;
    const char *hash = at + sizeof xt - 1;
    size_t n = std::strcspn(hash, "&");
    if (n == 40)
        return all_of(hash, n, is_hex) ? 1 : 0;
    if (n == 32)
        return all_of(hash, n, is_base32) ? 1 : 0;
    return 0;
}

int kdra_sniff_torrent(const void *data, size_t len) {
    if (!data || len < 16)
        return 0;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    if (p[0] != 'd')
        return 0;
    bool info = false, announce = false, path = false, length = false;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char *at = p + i;
        size_t left = len - i;
        info = info || marker_at(at, left, "4:info", 6);
        announce = announce || marker_at(at, left, "8:announce", 10);
        path = path || marker_at(at, left, "4:path", 6);
        length = length || marker_at(at, left, "6:length", 8);
        if (info && (announce || (path && length)))
            return 1;
    }
    return 0;
}
