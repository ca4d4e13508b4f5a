// The listing of one storage folder.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "service/session.h"

// folder/list of the folder named by folder (a locator, or "" for the top).
// Appends its JSON array to out and returns a result code; on failure msg
// holds one line and out is discarded by the caller.
int kdra_do_list_folder(const kdra_sess *sess, const char *folder, kdra_buf *out, char *msg,
                        size_t msg_cap);
