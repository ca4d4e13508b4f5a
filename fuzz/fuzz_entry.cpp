// The entry JSON a host hands to the stream call.
#include <cstdint>

#include "base/buf.h"
#include "base/encode.h"
#include "base/text.h"
#include "ops/entry.h"
#include "service/envelope.h"
#include "service/transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    kdra_cstr text(kdra_strndup(reinterpret_cast<const char *>(data), size));
    if (!text)
        return 0;
    kdra_small_doc doc;
    const char *link = nullptr;
    const char *item_id = nullptr;
    char msg[768];
    int rc = kdra_entry_link(text.get(), &doc, &link, &item_id, msg, sizeof msg);
    if (rc == 0 && !link == !item_id)
        __builtin_trap();
    if (rc != 0 && (link || item_id))
        __builtin_trap();
    return 0;
}
