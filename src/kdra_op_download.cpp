// Placeholder until downloads are built.
#include "kdra_ops.h"
// Both ignore their inputs, make no request, write "not built" to msg and answer -5.
int kdra_do_download(const kdra_sess *, const char *, int, kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
int kdra_do_delete(const kdra_sess *, const char *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
