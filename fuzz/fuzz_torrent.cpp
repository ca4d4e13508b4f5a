// Torrent bytes through the HTTP transport's torrent-to-magnet reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "kdra_torrent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace kdra_curl_detail;
    std::string magnet;
    if (!torrent_to_magnet({reinterpret_cast<const char *>(data), size}, magnet)) {
        // A failed conversion must leave the output string empty.
        if (!magnet.empty())
            __builtin_trap();
        return 0;
    }
    // A success must stay within magnet_max_bytes, start with "magnet:?xt=urn:bt", and hold no NUL
    // byte.
    if (magnet.size() > magnet_max_bytes || magnet.rfind("magnet:?xt=urn:bt", 0) != 0 ||
        magnet.find('\0') != std::string::npos)
        __builtin_trap();
    return 0;
}
