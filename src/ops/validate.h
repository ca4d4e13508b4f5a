// Account validation.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "service/session.h"

// One account/info request proves the key; appends {"RuntimeType":...,"ID":...}
// with id, or a generated one when id is NULL or "". A result code; on
// failure msg holds one line and out is discarded by the caller.
int kdra_do_validate(const kdra_sess *sess, const char *id, kdra_buf *out, char *msg,
                     size_t msg_cap);
