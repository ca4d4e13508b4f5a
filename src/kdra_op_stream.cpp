// Placeholder until stream resolution is built.
#include "kdra_ops.h"
int kdra_do_stream(const kdra_sess *, const char *, const char *, kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
