// The shared answer to a lack of memory.
#include "base/result.h"

#include "base/text.h"

int kdra_no_memory(char *msg, size_t msg_cap) {
    kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_memory);
    return KDRA_E_FAILED;
}
