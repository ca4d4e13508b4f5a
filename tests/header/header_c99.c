/* The public header as a strict C99 host sees it: every export with its
 * exact type, the two records and the result codes. */
#include "kdra/kdra.h"

/* Holds one function pointer per export, each typed exactly as a C99 host must see it. Assigning
   each export to its member makes the compiler check the declared type, so any change to an
   export's parameters or result type breaks this unit. */
struct api {
    const kdra_handler *(*get)(void);
    const char *(*version)(void);
    const char *(*runtime_type)(void);
    int32_t (*caps)(void);
    const char *(*base_url)(void);
    int32_t (*set_io)(const kdra_io *);
    int32_t (*use_curl)(void);
    int32_t (*use_fake)(void);
    int32_t (*allow_writes)(int);
    int32_t (*validate)(const char *, char *, int32_t);
    int32_t (*list)(const char *, const char *, char *, int32_t);
    int32_t (*stream_url)(const char *, const char *, char *, int32_t);
    int32_t (*download)(const char *, const char *, char *, int32_t);
    const char *(*result_json)(void);
    const char *(*last_error)(void);
    const char *(*redact)(const char *);
    int32_t (*parse_season_episode)(const char *, int32_t *, int32_t *);
    int32_t (*is_torrent_file)(const void *, size_t);
    int32_t (*is_magnet_link)(const char *);
    void (*fake_reset)(void);
    int32_t (*fake_set)(const char *, const char *, int32_t, const char *);
    int32_t (*fake_fail)(const char *, const char *, const char *);
    int32_t (*fake_calls)(const char *, const char *);
    const char *(*fake_last_body)(const char *);
    const char *(*fake_last_url)(void);
};

/* The initializer is positional, so its order must match the members of struct api one for one;
   the first entry, kdhnd_get, fills get. */
const struct api kdra_header_c99_api = {kdhnd_get,
                                        kdra_version,
                                        kdra_runtime_type,
                                        kdra_caps,
                                        kdra_base_url,
                                        kdra_set_io,
                                        kdra_use_curl,
                                        kdra_use_fake,
                                        kdra_allow_writes,
                                        kdra_validate,
                                        kdra_list,
                                        kdra_stream_url,
                                        kdra_download,
                                        kdra_result_json,
                                        kdra_last_error,
                                        kdra_redact,
                                        kdra_parse_season_episode,
                                        kdra_is_torrent_file,
                                        kdra_is_magnet_link,
                                        kdra_fake_reset,
                                        kdra_fake_set,
                                        kdra_fake_fail,
                                        kdra_fake_calls,
                                        kdra_fake_last_body,
                                        kdra_fake_last_url};

/* The records keep their field order. */
typedef char io_order[(offsetof(kdra_io, ctx) < offsetof(kdra_io, get) &&
                       offsetof(kdra_io, get) < offsetof(kdra_io, post) &&
                       offsetof(kdra_io, post) < offsetof(kdra_io, free) &&
                       sizeof(kdra_io) == 4 * sizeof(void *))
                          ? 1
                          : -1];
/* Uses the same negative-array-size trick as the kdra_io check, standing in for a static assertion
   in C99. The array size is -1 unless the six kdra_handler fields appear in this order, from name
   to download. Unlike kdra_io, no total size is pinned here. */
typedef char handler_order[(offsetof(kdra_handler, name) < offsetof(kdra_handler, caps) &&
                            offsetof(kdra_handler, caps) < offsetof(kdra_handler, validate) &&
                            offsetof(kdra_handler, validate) < offsetof(kdra_handler, list) &&
                            offsetof(kdra_handler, list) < offsetof(kdra_handler, stream_url) &&
                            offsetof(kdra_handler, stream_url) < offsetof(kdra_handler, download))
                               ? 1
                               : -1];
/* Pins the numeric result codes, KDRA_OK at 0 and the errors at -1 through -9. Hosts and the host
   tests compare against these literals (for example -7 for the write gate and -9 for a small
   buffer), so changing any value fails this compile. */
typedef char
    codes[(KDRA_OK == 0 && KDRA_E_AUTH == -1 && KDRA_E_NOT_FOUND == -2 && KDRA_E_LIMIT == -3 &&
           KDRA_E_TRANSPORT == -4 && KDRA_E_FAILED == -5 && KDRA_E_NO_BUILTIN == -6 &&
           KDRA_E_WRITES == -7 && KDRA_E_ARGUMENT == -8 && KDRA_E_BUFFER == -9)
              ? 1
              : -1];
