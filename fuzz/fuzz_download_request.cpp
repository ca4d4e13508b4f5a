// The host's download request JSON.
#include <cstdint>
#include <cstring>

#include "base/buf.h"
#include "base/encode.h"
#include "base/text.h"
#include "ops/download_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kdra_cstr text(kdra_strndup(reinterpret_cast<const char *>(data), size));
    if (!text)
        return 0;
    kdra_dlcfg cfg{};
    char msg[768];
    // A parse that succeeds must yield a link of 1 to kdra_link_max bytes. A failed parse must
    // leave no link set, and the config is freed either way.
    if (kdra_dlcfg_parse(text.get(), &cfg, msg, sizeof msg) == 0) {
        size_t n = std::strlen(cfg.link);
        if (n == 0 || n > kdra_link_max)
            __builtin_trap();
    } else if (cfg.link) {
        __builtin_trap();
    }
    kdra_dlcfg_free(&cfg);
    return 0;
}
