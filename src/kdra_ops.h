// The operations the handlers run. Each appends its JSON answer to out and
// returns a result code; on failure msg holds one line and out is discarded
// by the caller.
#pragma once

#include <cstddef>

#include "kdra_dialect.h"
#include "kdra_util.h"

int kdra_do_validate(const kdra_sess *sess, const char *id, kdra_buf *out, char *msg,
                     size_t msg_cap);

int kdra_do_list_root(kdra_buf *out, char *msg, size_t msg_cap);
int kdra_do_list_transfers(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap);
int kdra_do_list_files(const kdra_sess *sess, kdra_buf *out, char *msg, size_t msg_cap);
int kdra_do_list_folder(const kdra_sess *sess, const char *folder, kdra_buf *out, char *msg,
                        size_t msg_cap);

int kdra_do_stream(const kdra_sess *sess, const char *link, const char *item_id, kdra_buf *out,
                   char *msg, size_t msg_cap);

int kdra_do_download(const kdra_sess *sess, const char *request, int writes_allowed, kdra_buf *out,
                     char *msg, size_t msg_cap);
int kdra_do_delete(const kdra_sess *sess, const char *id, char *msg, size_t msg_cap);
