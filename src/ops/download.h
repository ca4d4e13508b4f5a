// Adding a download.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "service/session.h"

// Runs the host's download request (JSON) when writes_allowed; appends the
// answer to out and returns a result code; on failure msg holds one line.
int kdra_do_download(const kdra_sess *sess, const char *request, int writes_allowed, kdra_buf *out,
                     char *msg, size_t msg_cap);
// transfer/delete of the transfer id.
int kdra_do_delete(const kdra_sess *sess, const char *id, char *msg, size_t msg_cap);
