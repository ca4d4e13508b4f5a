// Stream URL resolution.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "base/json.h"
#include "service/session.h"

// A direct link (link.s non-empty; link.n its length) is answered as it is,
// else an item id is resolved through item/details. Appends {"url":...,"name":...,"size":...} to
// out and returns a result code; on failure msg holds one line.
int kdra_do_stream(const kdra_sess *sess, kdra_text link, const char *item_id, kdra_buf *out,
                   char *msg, size_t msg_cap);
