// Release names, magnet links, torrent bytes and URLs to redact.
#include <cstdint>
#include <cstring>

#include "base/buf.h"
#include "base/encode.h"
#include "base/redact.h"
#include "base/text.h"
#include "ops/recognise.h"
#include "ops/season.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The torrent check runs on the raw bytes, before the NUL-cut copy, because torrent data can
    // hold NUL bytes.
    kdra_sniff_torrent(data, size);
    kdra_cstr text(kdra_strndup(reinterpret_cast<const char *>(data), size));
    if (!text)
        return 0;
    int32_t season = -1, episode = -1;
    // A season and episode that are reported as found must both be at least 1.
    if (kdra_season_episode(text.get(), &season, &episode) && (season < 1 || episode < 1))
        __builtin_trap();
    kdra_link_is_magnet(text.get());
    char out[512];
    kdra_redact_into(text.get(), out, sizeof out);
    // The redacted text must end inside the 512-byte buffer, so it holds at most 511 characters.
    if (std::strlen(out) >= sizeof out)
        __builtin_trap();
    return 0;
}
