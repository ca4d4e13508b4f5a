// Placeholder until the listings are built.
#include "kdra_ops.h"
int kdra_do_list_root(kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
int kdra_do_list_transfers(const kdra_sess *, kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
int kdra_do_list_files(const kdra_sess *, kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
int kdra_do_list_folder(const kdra_sess *, const char *, kdra_buf *, char *msg, size_t cap) { kdra_msgf(msg, cap, "not built"); return -5; }
