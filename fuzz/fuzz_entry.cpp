// The entry JSON a host hands to the stream call.
#include <cstdint>
#include <cstring>
#include <initializer_list>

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
    kdra_text link{};
    kdra_text item_id{};
    char msg[768];
    int rc = kdra_entry_link(text.get(), std::strlen(text.get()), &doc, &link, &item_id, msg,
                             sizeof msg);
    if (rc == 0 && !link == !item_id)
        __builtin_trap();
    if (rc != 0 && (link || item_id))
        __builtin_trap();
    // An output's length runs to the end of its text.
    for (kdra_text t : {link, item_id})
        if (t && t.s[t.n] != '\0')
            __builtin_trap();
    return 0;
}
