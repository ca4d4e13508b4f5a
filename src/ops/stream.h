// Stream URL resolution.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "service/session.h"

// A direct link is answered as it is; an item id is resolved through
// item/details. Appends {"url":...,"name":...,"size":...} to out and returns
// a result code; on failure msg holds one line.
int kdra_do_stream(const kdra_sess *sess, const char *link, const char *item_id, kdra_buf *out,
                   char *msg, size_t msg_cap);
