// The host's settings JSON.
#include <cstdint>
#include <cstring>

#include "base/buf.h"
#include "base/encode.h"
#include "base/text.h"
#include "boundary/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kdra_cstr text(kdra_strndup(reinterpret_cast<const char *>(data), size));
    if (!text)
        return 0;
    kdra_cfg cfg{};
    char msg[768];
    // A parse that reports success must have produced an API key. The zero-initialised config is
    // freed whatever the result.
    if (kdra_cfg_parse(text.get(), 1, &cfg, msg, sizeof msg) == 0 && !cfg.api_key)
        __builtin_trap();
    kdra_cfg_free(&cfg);
    return 0;
}
