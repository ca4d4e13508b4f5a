/*
 * kdra: a plug-in library through which a media-player host reaches a
 * Premiumize account (validate, browse, stream, add downloads).
 *
 * The library does no network I/O of its own: every HTTP request goes through
 * a transport table (kdra_io) that the host installs, or through the built-in
 * scripted fake transport.
 *
 * Conventions for every function below:
 *   - strings are NUL-terminated UTF-8; a NULL pointer is accepted wherever a
 *     text is taken and its meaning is documented;
 *   - operations return a result code (KDRA_OK or one of the negative codes);
 *   - strings returned by the library belong to the library; see each
 *     function for how long they stay valid;
 *   - every function may be called from any thread.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef KDRA_KDRA_H
#define KDRA_KDRA_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(KDRA_BUILDING)
#define KDRA_API __declspec(dllexport)
#else
#define KDRA_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KDRA_API __attribute__((visibility("default")))
#else
#define KDRA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Fixed values; never renumbered. */
enum kdra_result {
    KDRA_OK = 0,            /* success */
    KDRA_E_AUTH = -1,       /* the service refused the API key */
    KDRA_E_NOT_FOUND = -2,  /* unknown folder, file, transfer or entry */
    KDRA_E_LIMIT = -3,      /* a limit of the account was reached */
    KDRA_E_TRANSPORT = -4,  /* transport failure, no transport, server error */
    KDRA_E_FAILED = -5,     /* out of memory, unusable answer, odd HTTP status */
    KDRA_E_NO_BUILTIN = -6, /* the built-in transport is not available */
    KDRA_E_WRITES = -7,     /* writing to the account has not been allowed */
    KDRA_E_ARGUMENT = -8,   /* invalid argument or settings */
    KDRA_E_BUFFER = -9      /* output buffer too small; fake control out of memory */
};

/*
 * Transport callbacks. Before each call the library sets *answer and *error
 * to NULL and *status to 0. Return 0 when the request was performed (any HTTP
 * status) and store the response body in *answer and the HTTP status in
 * *status; return non-zero for a transport failure, optionally with one line
 * of text in *error. Every text stored in *answer or *error is released by
 * the library exactly once: through the table's free callback when it has
 * one, otherwise with the C runtime's free().
 */
typedef int (*kdra_get_fn)(void *ctx, const char *url, char **answer, int32_t *status,
                           char **error);
typedef int (*kdra_post_fn)(void *ctx, const char *url, const char *body, const char *content_type,
                            char **answer, int32_t *status, char **error);
typedef void (*kdra_free_fn)(void *ctx, char *text);

/* Transport table: four pointer-sized words in this order. get and post are
 * required; free may be NULL. ctx is passed unchanged to every callback. */
typedef struct kdra_io {
    void *ctx;
    kdra_get_fn get;
    kdra_post_fn post;
    kdra_free_fn free;
} kdra_io;

/* Operation slots of the handler descriptor. io may be NULL (the call then
 * answers KDRA_E_TRANSPORT "no transport"); out_cap counts the final NUL. */
typedef int32_t (*kdra_validate_fn)(const kdra_io *io, const char *settings, char *out,
                                    int32_t out_cap);
typedef int32_t (*kdra_list_fn)(const kdra_io *io, const char *settings, const char *folder,
                                char *out, int32_t out_cap);
typedef int32_t (*kdra_stream_url_fn)(const kdra_io *io, const char *settings, const char *entry,
                                      char *out, int32_t out_cap);
typedef int32_t (*kdra_download_fn)(const kdra_io *io, const char *settings, const char *request,
                                    char *out, int32_t out_cap);

/* Handler descriptor: static and read-only. */
typedef struct kdra_handler {
    const char *name; /* "Premiumize" */
    int32_t caps;     /* 47 */
    kdra_validate_fn validate;
    kdra_list_fn list;
    kdra_stream_url_fn stream_url;
    kdra_download_fn download;
} kdra_handler;

/* The static handler descriptor; never NULL. */
KDRA_API const kdra_handler *kdhnd_get(void);

/* Identity. Static texts that live as long as the library. */
KDRA_API const char *kdra_version(void);      /* "1.0.0" */
KDRA_API const char *kdra_runtime_type(void); /* "Premiumize" */
KDRA_API int32_t kdra_caps(void);             /* 47 */
KDRA_API const char *kdra_base_url(void);     /* the API root every URL starts with */

/*
 * Transport selection. Install the transport before starting operations and
 * do not replace it while operations run on other threads.
 *   kdra_set_io(table): copies the table (the caller's record need not
 *     outlive the call); KDRA_E_ARGUMENT when get or post is NULL.
 *     kdra_set_io(NULL) returns to the built-in transport (none in this build).
 *   kdra_use_curl(): KDRA_E_NO_BUILTIN; this build has no built-in transport.
 *   kdra_use_fake(): selects the scripted fake transport.
 */
KDRA_API int32_t kdra_set_io(const kdra_io *table);
KDRA_API int32_t kdra_use_curl(void);
KDRA_API int32_t kdra_use_fake(void);

/* Write switch: downloads are refused with KDRA_E_WRITES until called with a
 * non-zero flag. Always returns 0. */
KDRA_API int32_t kdra_allow_writes(int allow);

/*
 * Operations, on the selected transport. settings is the host's settings
 * JSON. The answer (or {"error":"..."} on failure) is written to out when it
 * fits in out_cap bytes (NUL included); a success that does not fit answers
 * KDRA_E_BUFFER with "" in out. With out NULL or out_cap <= 0 a success
 * answers KDRA_OK and the answer is read with kdra_result_json().
 */
KDRA_API int32_t kdra_validate(const char *settings, char *out, int32_t out_cap);
/* folder: NULL or "" for the root, "transfers", "files", or a locator. */
KDRA_API int32_t kdra_list(const char *settings, const char *folder, char *out, int32_t out_cap);
/* entry: a listing entry's JSON, handed back as it was listed. */
KDRA_API int32_t kdra_stream_url(const char *settings, const char *entry, char *out,
                                 int32_t out_cap);
/* request: {"Link":...,"FullSeason":...,"Season":...,"Episode":...,
 * "KeepInstantOnly":...}. Needs kdra_allow_writes(1). */
KDRA_API int32_t kdra_download(const char *settings, const char *request, char *out,
                               int32_t out_cap);

/* This thread's last result JSON and last error message ("" when none).
 * Valid until the same thread's next operation call. */
KDRA_API const char *kdra_result_json(void);
KDRA_API const char *kdra_last_error(void);

/* Utilities. */
/* URL with user information dropped and every apikey value masked; per-thread
 * text valid until this thread calls kdra_redact again. NULL gives "". */
KDRA_API const char *kdra_redact(const char *url);
/* 1 and the numbers when a release name carries season and episode, else 0
 * (nothing written). Either pointer may be NULL. */
KDRA_API int32_t kdra_parse_season_episode(const char *name, int32_t *season, int32_t *episode);
/* 1 when the first len bytes look like a torrent metainfo file, else 0. */
KDRA_API int32_t kdra_is_torrent_file(const void *data, size_t len);
/* 1 for a magnet link with a usable BitTorrent info-hash, else 0. */
KDRA_API int32_t kdra_is_magnet_link(const char *link);

/*
 * Fake transport controls. Rules answer requests by exact method ("GET" or
 * "POST") and URL. Returned texts are per-thread, valid until the same thread
 * calls kdra_fake_last_body or kdra_fake_last_url again.
 */
KDRA_API void kdra_fake_reset(void);
/* KDRA_E_ARGUMENT for a bad method or NULL url; KDRA_E_BUFFER out of memory. */
KDRA_API int32_t kdra_fake_set(const char *method, const char *url, int32_t status,
                               const char *body);
/* error NULL means "connection refused". */
KDRA_API int32_t kdra_fake_fail(const char *method, const char *url, const char *error);
/* Hits of the rules for url (method NULL: GET and POST); url NULL: all
 * requests since the last reset. */
KDRA_API int32_t kdra_fake_calls(const char *method, const char *url);
KDRA_API const char *kdra_fake_last_body(const char *url);
KDRA_API const char *kdra_fake_last_url(void);

#ifdef __cplusplus
}
#endif

#endif /* KDRA_KDRA_H */
