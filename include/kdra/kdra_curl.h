/*
 * kdra_curl: an HTTP transport for kdra hosts, built on libcurl.
 *
 * A host creates a context, hands its table to kdra_set_io (or to a handler
 * slot), and destroys the context once no operation uses it any more:
 *
 *     kdra_curl *http = kdra_curl_create(NULL);
 *     kdra_set_io(kdra_curl_io(http));
 *     ...
 *     kdra_curl_destroy(http);
 *
 * One context may serve callbacks from many threads at once. Connections are
 * kept alive and reused between requests. TLS peers are verified.
 *
 * What the table does with a request:
 *   - only http and https URLs are fetched, the first one and every redirect
 *     target alike; any other scheme fails the request;
 *   - any HTTP answer, 2xx or not, comes back with its status and body; only
 *     a failure to get an answer is an error, as one line without the URL
 *     (when the request went to another host than its URL names, through
 *     rewrite_to or a redirect, the line names that host);
 *   - redirects are followed up to max_redirects; a redirect from https to
 *     http fails unless allow_https_downgrade is set; a Location beginning
 *     with "magnet:?" ends the fetch: the answer is that text, the status the
 *     redirect's own;
 *   - timeout_ms is one deadline for the whole request, redirects included;
 *   - a POST under a multipart/form-data content type whose body does not
 *     already open with the boundary is sent as one file part named "src",
 *     framed with a fresh random boundary (kdra_host_frame_upload);
 *   - a body holding NUL bytes that is a torrent file comes back as the
 *     equivalent magnet link; other bodies come back as they are
 *     (kdra_host_answer_text);
 *   - with bearer_auth, the "apikey" query parameter of a request under
 *     api_root travels in an "Authorization: Bearer" header instead; the
 *     header is left out when a redirect is followed;
 *   - TLS is version 1.2 or later, and peers are always verified.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef KDRA_KDRA_CURL_H
#define KDRA_KDRA_CURL_H

#include <stddef.h>

#include "kdra/kdra.h"

#if defined(_WIN32)
#if defined(KDRA_CURL_BUILDING)
#define KDRA_CURL_API __declspec(dllexport)
#else
#define KDRA_CURL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KDRA_CURL_API __attribute__((visibility("default")))
#else
#define KDRA_CURL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kdra_curl kdra_curl;

/* Options; start from kdra_curl_options_init. Texts are copied at create.
 * Negative numbers are refused by kdra_curl_create; time limits longer than
 * 2^31-1 ms (about 24 days) are cut to that. Members were added at
 * the end only; a host compiled against this header fills them all through
 * kdra_curl_options_init. */
typedef struct kdra_curl_options {
    long connect_timeout_ms;   /* per connection attempt; default 10000; 0: no limit of
                                  its own (the request's deadline still applies) */
    long timeout_ms;           /* deadline of the whole request, redirects included;
                                  default 60000; 0: no limit */
    const char *user_agent;    /* NULL: "kdra_curl/1.0.0" */
    const char *ca_file;       /* NULL: the system's CA store */
    const char *proxy;         /* NULL: libcurl's usual environment rules */
    size_t max_answer_bytes;   /* larger answers fail; default 64 MiB (0: default) */
    long max_redirects;        /* redirects followed, default 5; more fail the request.
                                  0: none followed, a redirect comes back as the
                                  answer with its 3xx status and body */
    const char *api_root;      /* the service root; NULL: kdra's default root */
    const char *rewrite_to;    /* NULL: none; else URLs under api_root are sent here
                                  (an http or https root) */
    int bearer_auth;           /* default 1: "apikey" of service requests goes in an
                                  Authorization: Bearer header, not the query */
    long low_speed_bytes;      /* a transfer slower than this many bytes per second */
    long low_speed_seconds;    /* for this many seconds fails; defaults 1024 and 30;
                                  0 in either: no such check */
    int allow_https_downgrade; /* default 0: a redirect from https to http fails */
} kdra_curl_options;

/* Fills opts with the defaults. */
KDRA_CURL_API void kdra_curl_options_init(kdra_curl_options *opts);

/* A new context (opts NULL: defaults), or NULL when an option is out of
 * range (a negative number, a rewrite_to that is not http or https), libcurl
 * cannot start or refuses a setting this transport relies on, or memory is
 * short. */
KDRA_CURL_API kdra_curl *kdra_curl_create(const kdra_curl_options *opts);

/* kdra_curl_create, which also writes one line saying why it failed into
 * error (capacity error_cap, always NUL-terminated, cut to fit; the empty
 * text on success) when error is not NULL and error_cap is not 0. */
KDRA_CURL_API kdra_curl *kdra_curl_create_checked(const kdra_curl_options *opts, char *error,
                                                  size_t error_cap);

/* The context's transport table; valid until kdra_curl_destroy. */
KDRA_CURL_API const kdra_io *kdra_curl_io(kdra_curl *ctx);

/* Releases the context. NULL is accepted. No callback may be running. */
KDRA_CURL_API void kdra_curl_destroy(kdra_curl *ctx);

#ifdef __cplusplus
}
#endif

#endif /* KDRA_KDRA_CURL_H */
