/**
 * @file kdra_curl.h
 * @brief kdra_curl: an HTTP transport for kdra hosts, built on libcurl.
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
 *   - any HTTP answer, 2xx or not, comes back with its status and body; only
 *     a failure to get an answer is an error, as one line without the URL;
 *   - redirects are followed (http and https only), except that a Location
 *     beginning with "magnet:?" ends the fetch: the answer is that text, the
 *     status the redirect's own;
 *   - a POST under a multipart/form-data content type whose body does not
 *     already open with the boundary is sent as one file part named "file";
 *   - a body holding NUL bytes that is a torrent file comes back as the
 *     equivalent magnet link; other bodies come back as they are;
 *   - with bearer_auth, the "apikey" query parameter of a request under
 *     api_root travels in an "Authorization: Bearer" header instead; the
 *     header is left out when a redirect is followed.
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

/** @brief A transport context: one libcurl setup and its connection cache. */
typedef struct kdra_curl kdra_curl;

/** @brief Options; start from kdra_curl_options_init(). Texts are copied at
 * create. */
typedef struct kdra_curl_options {
    long connect_timeout_ms; /**< default 10000; 0: no limit */
    long timeout_ms;         /**< whole request; default 60000; 0: no limit */
    const char *user_agent;  /**< NULL: "kdra_curl/1.0.0" */
    const char *ca_file;     /**< NULL: the system's CA store */
    const char *proxy;       /**< NULL: libcurl's usual environment rules */
    size_t max_answer_bytes; /**< larger answers fail; default 64 MiB (0: default) */
    long max_redirects;      /**< default 5; 0 follows none */
    const char *api_root;    /**< the service root; NULL: kdra's default root */
    const char *rewrite_to;  /**< NULL: none; else URLs under api_root are sent here */
    int bearer_auth;         /**< default 1: "apikey" of service requests goes in an
                                  Authorization: Bearer header, not the query */
} kdra_curl_options;

/**
 * @brief Fills opts with the defaults.
 * @param opts the record to fill; NULL is accepted and does nothing
 */
KDRA_CURL_API void kdra_curl_options_init(kdra_curl_options *opts);

/**
 * @brief A new context.
 * @param opts the options, copied; NULL: the defaults
 * @return the context, or NULL when libcurl cannot start or memory is short
 */
KDRA_CURL_API kdra_curl *kdra_curl_create(const kdra_curl_options *opts);

/**
 * @brief The context's transport table, for kdra_set_io() or a handler slot.
 * @param ctx a context from kdra_curl_create()
 * @return the table; valid until kdra_curl_destroy()
 */
KDRA_CURL_API const kdra_io *kdra_curl_io(kdra_curl *ctx);

/**
 * @brief Releases the context. No callback may be running, and no operation
 * may use its table afterwards (call kdra_set_io(NULL) first).
 * @param ctx the context; NULL is accepted
 */
KDRA_CURL_API void kdra_curl_destroy(kdra_curl *ctx);

#ifdef __cplusplus
}
#endif

#endif /* KDRA_KDRA_CURL_H */
