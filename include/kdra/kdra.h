/**
 * @file kdra.h
 * @brief kdra: the plug-in library through which a media-player host reaches
 * a Premiumize account (validate it, browse it, stream a file, add
 * downloads).
 *
 * The library does no network I/O of its own: every HTTP request goes through
 * a transport table (#kdra_io) that the host installs with kdra_set_io(), or
 * through the built-in scripted fake transport (kdra_use_fake()). The host
 * guide (docs/host-guide.md, installed under share/doc/kdra) walks through an
 * integration; docs/answers.md describes every JSON text the library writes,
 * docs/transport.md what a transport owes the library.
 *
 * Conventions for every function below:
 *   - strings are NUL-terminated UTF-8. A NULL pointer is accepted wherever a
 *     text is taken; each function says what NULL means;
 *   - operations return a result code (#KDRA_OK or one of the negative
 *     codes of #kdra_result) and never abort, throw or print: a lack of
 *     memory is a result code too;
 *   - strings returned by the library belong to the library: never free
 *     them; each function says how long they stay valid;
 *   - every function may be called from any thread; the library starts no
 *     threads and keeps no files. Its only process-wide state is the
 *     transport selection, the write switch, and the fake transport's rules
 *     and counters.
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

/**
 * @brief Result codes. Fixed values, never renumbered; every operation
 * returns one of them.
 *
 * The message that goes with a failure is in kdra_last_error() and in the
 * error JSON written to the caller's buffer; docs/answers.md lists the
 * messages a host can meet.
 */
enum kdra_result {
    KDRA_OK = 0,            /**< success */
    KDRA_E_AUTH = -1,       /**< the service refused the API key */
    KDRA_E_NOT_FOUND = -2,  /**< unknown folder, file, transfer or entry; also an
                                 unscripted request of the fake transport */
    KDRA_E_LIMIT = -3,      /**< a limit of the account was reached (or the
                                 service's rate limit) */
    KDRA_E_TRANSPORT = -4,  /**< transport failure, no transport, or a server
                                 error that a retry may cure */
    KDRA_E_FAILED = -5,     /**< any other failure: out of memory, an unusable
                                 answer, an unexpected HTTP status */
    KDRA_E_NO_BUILTIN = -6, /**< the built-in transport is not available */
    KDRA_E_WRITES = -7,     /**< writing to the account has not been allowed */
    KDRA_E_ARGUMENT = -8,   /**< invalid argument or settings */
    KDRA_E_BUFFER = -9      /**< the output buffer was too small for a successful
                                 answer; a fake control ran out of memory */
};

/**
 * @brief Transport callback that performs an HTTP GET.
 *
 * The transport contract (docs/transport.md has it in full):
 *   - Before each call the library sets *answer and *error to NULL and
 *     *status to 0, so the callback may leave any of them untouched.
 *   - Return 0 when the request was performed, whatever the HTTP status, with
 *     the whole response body as NUL-terminated text in *answer (an empty
 *     body is "", not NULL) and the status in *status. The library reads the
 *     answer up to its first NUL byte.
 *   - Return non-zero when no answer could be had (name lookup, connection,
 *     TLS, timeout, ...), optionally with one line of text in *error. A
 *     return of 0 without an answer counts as a failure too.
 *   - Follow redirects, except one to a "magnet:?" link: stop there and hand
 *     that Location text back as the answer (any status). A download whose
 *     link redirects to a magnet depends on it.
 *   - Hand a fetched torrent file that holds NUL bytes back as its magnet
 *     link (kdra_host_answer_text() in kdra/kdra_host.h does it); cut at its
 *     first NUL, the torrent would be refused.
 *   - Every text stored in *answer or *error passes to the library, which
 *     releases it exactly once: with the table's free callback when there
 *     is one, otherwise with the C runtime's free().
 *   - The callback may run on several threads at once with the same ctx.
 *
 * What the library does with the outcome: a status outside 200..299 maps to
 * a result code (401 and 403 #KDRA_E_AUTH, 404 #KDRA_E_NOT_FOUND, 429
 * #KDRA_E_LIMIT, 5xx #KDRA_E_TRANSPORT, anything else #KDRA_E_FAILED) with
 * the message "<endpoint> answered HTTP <status>"; a 2xx answer is read as the
 * service's JSON envelope. A failure becomes the message "GET <url>: <line>",
 * where the URL has its credentials masked and the line is the first line of
 * *error (at most 199 characters, "apikey=" values, "Bearer" tokens and the
 * account's key masked), or "transport failure" when no error text came.
 * The library sends no headers and reads none.
 *
 * @param ctx     the table's ctx word, unchanged
 * @param url     the complete request URL, never NULL, at most 8192 characters;
 *                service requests carry the key as the "apikey" query parameter
 * @param answer  receives the response body (NUL-terminated text)
 * @param status  receives the HTTP status
 * @param error   receives one line describing a failure, or stays NULL
 * @return 0 when an answer was had, non-zero for a transport failure
 */
typedef int (*kdra_get_fn)(void *ctx, const char *url, char **answer, int32_t *status,
                           char **error);

/**
 * @brief Transport callback that performs an HTTP POST.
 *
 * Same contract as #kdra_get_fn, plus:
 *   - content_type is either "application/x-www-form-urlencoded" (a form:
 *     send body as it is) or "multipart/form-data; boundary=mymbspbtpjj".
 *     The multipart form carries a bare torrent file in body, without any
 *     framing: the transport must send it as a form upload with one file part
 *     named "src" (the service's name; a file name such as "upload.torrent"
 *     and the type application/x-bittorrent), its own boundary and the
 *     matching Content-Type. kdra_host_is_upload() and
 *     kdra_host_frame_upload() in kdra/kdra_host.h do it. Sent unframed, the
 *     upload is refused and a torrent download fails.
 *   - A failure becomes the message "POST <url>: <line>".
 *
 * @param ctx          the table's ctx word, unchanged
 * @param url          the complete request URL, never NULL
 * @param body         the request body, never NULL (may be "")
 * @param content_type the Content-Type to send, never NULL
 * @param answer       receives the response body (NUL-terminated text)
 * @param status       receives the HTTP status
 * @param error        receives one line describing a failure, or stays NULL
 * @return 0 when an answer was had, non-zero for a transport failure
 */
typedef int (*kdra_post_fn)(void *ctx, const char *url, const char *body, const char *content_type,
                            char **answer, int32_t *status, char **error);

/**
 * @brief Transport callback that releases a text the transport stored in an
 * answer or error out-parameter.
 *
 * Called exactly once per text, on the thread of the operation that
 * received it, possibly on several threads at once.
 *
 * @param ctx  the table's ctx word, unchanged
 * @param text a text the transport handed over; never NULL
 */
typedef void (*kdra_free_fn)(void *ctx, char *text);

/**
 * @brief Transport table: four pointer-sized words in this order.
 *
 * kdra_set_io() copies it; pass it to the handler slots directly. get and
 * post are required; free may be NULL (texts are then released with the C
 * runtime's free()). The callbacks and whatever ctx points to must stay valid
 * while any operation that may use them runs.
 */
typedef struct kdra_io {
    void *ctx;         /**< opaque value passed to every callback; never read */
    kdra_get_fn get;   /**< performs a GET; required */
    kdra_post_fn post; /**< performs a POST; required */
    kdra_free_fn free; /**< releases handed-over texts; may be NULL */
} kdra_io;

/**
 * @brief Handler slot for account validation; see kdra_validate().
 *
 * The slots behave like the flat operations, with the transport passed in on
 * every call instead of the selected one, and without the no-buffer rule: a
 * success with out NULL or out_cap <= 0 answers #KDRA_E_BUFFER (the answer is
 * then in kdra_result_json()).
 *
 * @param io       the transport table; NULL answers #KDRA_E_TRANSPORT
 *                 "no transport" (after the settings check)
 * @param settings the host's settings JSON
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
typedef int32_t (*kdra_validate_fn)(const kdra_io *io, const char *settings, char *out,
                                    int32_t out_cap);
/**
 * @brief Handler slot for listing; see kdra_list() and #kdra_validate_fn.
 * @param io       the transport table, or NULL
 * @param settings the host's settings JSON
 * @param folder   the folder to list
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
typedef int32_t (*kdra_list_fn)(const kdra_io *io, const char *settings, const char *folder,
                                char *out, int32_t out_cap);
/**
 * @brief Handler slot for stream URLs; see kdra_stream_url() and
 * #kdra_validate_fn.
 * @param io       the transport table, or NULL
 * @param settings the host's settings JSON
 * @param entry    the entry JSON to resolve
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
typedef int32_t (*kdra_stream_url_fn)(const kdra_io *io, const char *settings, const char *entry,
                                      char *out, int32_t out_cap);
/**
 * @brief Handler slot for downloads; see kdra_download() and
 * #kdra_validate_fn.
 * @param io       the transport table, or NULL
 * @param settings the host's settings JSON
 * @param request  the download request JSON
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
typedef int32_t (*kdra_download_fn)(const kdra_io *io, const char *settings, const char *request,
                                    char *out, int32_t out_cap);

/**
 * @brief Handler descriptor: one static, read-only record.
 *
 * For hosts that load handlers through a descriptor and pass the transport
 * on every call. The flat operations call through these same slots.
 */
typedef struct kdra_handler {
    const char *name;              /**< "Premiumize", as kdra_runtime_type() */
    int32_t caps;                  /**< 47, as kdra_caps() */
    kdra_validate_fn validate;     /**< account validation */
    kdra_list_fn list;             /**< listing */
    kdra_stream_url_fn stream_url; /**< stream URL of an entry */
    kdra_download_fn download;     /**< adding a download */
} kdra_handler;

/**
 * @brief The static handler descriptor.
 * @return the descriptor; never NULL, valid as long as the library is loaded
 */
KDRA_API const kdra_handler *kdhnd_get(void);

/**
 * @brief The library's version.
 * @return "1.0.0"; static text, valid as long as the library is loaded
 */
KDRA_API const char *kdra_version(void);
/**
 * @brief The runtime type this handler serves: the only non-empty value the
 * settings' "RuntimeType" may have.
 * @return "Premiumize"; static text
 */
KDRA_API const char *kdra_runtime_type(void);
/**
 * @brief The descriptor's capability mask.
 *
 * Always 47 (0x2F: bits 0, 1, 2, 3 and 5). The bits are a convention of the
 * host framework that loads handlers; the library attaches no meaning to
 * them, checks nothing against them and reports the same value in every
 * build. All four operations are always present.
 * @return 47
 */
KDRA_API int32_t kdra_caps(void);
/**
 * @brief The API root every service request URL starts with.
 *
 * The fake transport resolves relative rule URLs against it; a transport may
 * send requests under it elsewhere (kdra_curl's rewrite_to).
 * @return "https://www.premiumize.me/api/"; static text
 */
KDRA_API const char *kdra_base_url(void);

/**
 * @brief Installs a host transport, process-wide.
 *
 * The four words are copied, so the caller's record need not outlive the
 * call; the callbacks and ctx must stay valid while any operation that may
 * use them runs. Each operation call takes its own copy of the table in force
 * when it starts, so a later kdra_set_io() never changes a running call; still,
 * install the transport before starting operations and replace it only when
 * no operation that uses the old one runs. Thread-safe.
 *
 * @param table the table to install; NULL returns to the built-in transport,
 *              which this library lacks, so later operations answer
 *              #KDRA_E_TRANSPORT "no transport"
 * @return #KDRA_OK; #KDRA_E_ARGUMENT (selection unchanged) when get or post
 *         is NULL
 */
KDRA_API int32_t kdra_set_io(const kdra_io *table);
/**
 * @brief Selects the built-in HTTP transport, which this library does not
 * have.
 *
 * For HTTP, install libkdra_curl's table instead:
 * kdra_set_io(kdra_curl_io(ctx)) (kdra/kdra_curl.h).
 * @return #KDRA_E_NO_BUILTIN, always; the selection stays as it was
 */
KDRA_API int32_t kdra_use_curl(void);
/**
 * @brief Selects the built-in scripted fake transport, process-wide.
 *
 * The fake's rules and counters are kept as they are (scripting may come
 * before or after this call); kdra_fake_reset() empties them. Thread-safe;
 * the same rules as kdra_set_io() apply to calls already running.
 * @return #KDRA_OK
 */
KDRA_API int32_t kdra_use_fake(void);

/**
 * @brief The write switch, process-wide: kdra_download() is refused with
 * #KDRA_E_WRITES until this is called with a non-zero flag.
 *
 * It is the only operation that changes the account. The switch is shared
 * by every thread and every caller in the process and takes effect for calls
 * that start afterwards. Off when the library is loaded.
 * @param allow non-zero allows downloads, 0 refuses them again
 * @return 0, always
 */
KDRA_API int32_t kdra_allow_writes(int allow);

/**
 * @brief Checks that the service accepts the API key in the settings.
 *
 * One GET of "account/info". The answer is
 * {"RuntimeType":"Premiumize","ID":"..."}: "ID" is the settings' "ID" when
 * they carry a non-blank one, else a freshly generated random UUID, different
 * on every call. A host that wants a stable identifier for the account
 * stores the first one it gets and passes it back as "ID" from then on.
 *
 * Rules common to the four operations (kdra_validate, kdra_list,
 * kdra_stream_url, kdra_download):
 *   - settings: a JSON object of at most 1 MiB. "APIKey" (else
 *     "ClientSecret") is the key and required; "ID" is the account's
 *     identifier; "RuntimeType", when present and not empty, must be
 *     "Premiumize". Texts are trimmed of blanks; other members are ignored.
 *     NULL or bad settings answer #KDRA_E_ARGUMENT before anything else.
 *   - The checks come in this order: settings, transport (none:
 *     #KDRA_E_TRANSPORT "no transport"), the operation's own argument, the
 *     requests.
 *   - On success the answer is copied into out when it fits in out_cap
 *     bytes (NUL included). When it does not fit, the call answers
 *     #KDRA_E_BUFFER with "" in out; the whole answer is still in
 *     kdra_result_json(). With out NULL or out_cap <= 0 a success answers
 *     #KDRA_OK and the answer is read with kdra_result_json().
 *   - On failure the code is returned unchanged, whatever the buffer (a
 *     failure never becomes #KDRA_E_BUFFER), and out (when given) holds the
 *     error JSON {"error":"<message>"}, or "" when that does not fit.
 *     kdra_last_error() holds the message in every case and
 *     kdra_result_json() is "". One exception: when memory runs out while
 *     the error JSON is built, the call answers #KDRA_E_FAILED with
 *     "out of memory" instead (that error JSON needs no memory).
 *   - The account's key (also percent-encoded) never appears in a message or
 *     an answer: it is masked with "*".
 *   - The call runs wholly on the calling thread; any number may run at once
 *     on different threads. It uses the transport selected when it starts.
 *
 * @param settings the host's settings JSON
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
KDRA_API int32_t kdra_validate(const char *settings, char *out, int32_t out_cap);
/**
 * @brief Lists a folder of the account as a JSON array of entries.
 *
 * Each entry is {"name","path","folder","size","id","locator"} (root entries
 * lack "id" and "locator"); docs/answers.md describes each member per
 * listing. Rules for settings, buffers, results and threads: kdra_validate().
 *
 * @param settings the host's settings JSON
 * @param folder   NULL or "" for the root (two folders, no request);
 *                 "transfers" (or "/transfers") for the transfer queue;
 *                 "files" (or "/files") for every stored file, flat; or a
 *                 folder's locator from an earlier listing ("t..." or
 *                 "f..."). Anything else answers #KDRA_E_NOT_FOUND
 *                 "no such folder: ..."
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
KDRA_API int32_t kdra_list(const char *settings, const char *folder, char *out, int32_t out_cap);
/**
 * @brief Turns a listed file into a URL the player can open.
 *
 * The answer is {"url":"...","name":"...","size":N}. Of the entry, the
 * first non-empty string among "locator", "link", "path", "id" and "item_id"
 * decides:
 *   - a direct link (a "locator", "link" or "path" that is not a prefixed
 *     locator such as "fFm2") is answered at once, without a request, with
 *     "name" "" and "size" -1;
 *   - a prefixed locator, a listed "id" ("fFm2": the prefix is dropped) or
 *     the service's own "item_id" ("Fm2", used as it is) is resolved with
 *     one GET of "item/details", which gives the link, name and size.
 * Rules for settings, buffers, results and threads: kdra_validate().
 *
 * @param settings the host's settings JSON
 * @param entry    a JSON object, normally a listing entry handed back as it
 *                 was listed. NULL or not an object: #KDRA_E_ARGUMENT; no
 *                 usable member: #KDRA_E_NOT_FOUND
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
KDRA_API int32_t kdra_stream_url(const char *settings, const char *entry, char *out,
                                 int32_t out_cap);
/**
 * @brief Adds a download to the account and says whether it is instantly
 * available.
 *
 * Refused with #KDRA_E_WRITES, before anything is read or sent, until
 * kdra_allow_writes(1). The link is a magnet link, a web link that answers
 * with (or redirects to) a magnet link, or a web link to a torrent file; the
 * transport's duties for the last two are in #kdra_get_fn and #kdra_post_fn.
 * The answer is the instant form
 * {"InstantURL","InstantName","InstantSize","Payload"} when an instant file
 * was found, else the service's creation answer alone; docs/answers.md has
 * both. With "KeepInstantOnly" the transfer is removed again when the service
 * says nothing is instant, and kept when availability could not be learnt
 * (transport failure, 429, 5xx, a transient error); either way the answer is
 * the plain form and does not say which. A transfer created before a later
 * failure stays in the account. Rules for settings, buffers, results and
 * threads: kdra_validate().
 *
 * @param settings the host's settings JSON
 * @param request  {"Link":"...","FullSeason":bool,"Season":N,"Episode":N,
 *                 "KeepInstantOnly":bool}; only "Link" (at most 3072 bytes) is
 *                 required. NULL or unusable: #KDRA_E_ARGUMENT
 * @param out      the caller's buffer, or NULL
 * @param out_cap  the buffer's size in bytes, counting the final NUL
 * @return a result code
 */
KDRA_API int32_t kdra_download(const char *settings, const char *request, char *out,
                               int32_t out_cap);

/**
 * @brief This thread's last successful answer.
 *
 * After a success (also one answered #KDRA_E_BUFFER, or one without a
 * buffer) the whole answer; after a failure, "". Per thread: each thread sees
 * its own last operation call (flat or through a slot).
 * @return a text owned by the library, valid until the same thread's next
 *         operation call; "" on a thread that has made none
 */
KDRA_API const char *kdra_result_json(void);
/**
 * @brief This thread's last error message.
 *
 * After a failure the message (the same text as in the error JSON, key
 * masked), also when out was NULL or too small for the error JSON; after a
 * success, "" (or "output buffer too small" for a success answered
 * #KDRA_E_BUFFER).
 * @return a text owned by the library, valid until the same thread's next
 *         operation call; "" on a thread that has made none
 */
KDRA_API const char *kdra_last_error(void);

/**
 * @brief A URL fit to show: user information dropped and every "apikey"
 * value replaced by "***".
 * @param url the URL; NULL gives ""
 * @return per-thread text of at most 2047 characters (longer results are
 *         cut), valid until this thread calls kdra_redact() again
 */
KDRA_API const char *kdra_redact(const char *url);
/**
 * @brief Reads season and episode numbers out of a release name
 * ("Show.S01E02.mkv", "1x02", "season 1 episode 2", ...), as the download
 * does to pick an episode out of a season pack.
 * @param name    the name; NULL gives 0
 * @param season  receives the season (at least 1) on success; may be NULL
 * @param episode receives the episode (at least 1) on success; may be NULL
 * @return 1 when the name carries both; 0 otherwise, with nothing written
 */
KDRA_API int32_t kdra_parse_season_episode(const char *name, int32_t *season, int32_t *episode);
/**
 * @brief Whether bytes look like a torrent metainfo file: a bencoded
 * dictionary with an "info" key and an "announce" key (or "path" and
 * "length" keys).
 * @param data the bytes; NULL gives 0
 * @param len  how many bytes to look at; fewer than 16 give 0
 * @return 1 or 0
 */
KDRA_API int32_t kdra_is_torrent_file(const void *data, size_t len);
/**
 * @brief Whether a link is a magnet link the download takes as it is:
 * "magnet:?" whose first "xt=urn:btih:" carries a 40-digit hex or 32-letter
 * base32 info-hash. Other links are fetched by the download.
 * @param link the link; NULL gives 0
 * @return 1 or 0
 */
KDRA_API int32_t kdra_is_magnet_link(const char *link);

/**
 * @brief Empties the fake transport: every rule, every counter and the last
 * URL.
 *
 * The fake is a transport table inside the library, selected with
 * kdra_use_fake(). Its rules answer requests by method and URL; a request
 * that no rule answers gets HTTP 404 with the body "The requested resource
 * could not be found.", which an operation reports as #KDRA_E_NOT_FOUND
 * ("account/info answered HTTP 404", ...), exactly like a real missing item.
 * When a test answers -2 unexpectedly, compare kdra_fake_last_url() with the
 * rule's URL, or count with kdra_fake_calls(). One convenience: a request
 * whose key is "QX-NIL-TOK" is answered with the service's
 * authentication_failed error without a rule. docs/host-guide.md lists the
 * request each operation makes.
 *
 * The rules and counters are process-wide, shared by every thread and kept
 * across kdra_use_fake() and kdra_set_io(); all fake controls are
 * thread-safe and may be used while the fake is not selected.
 */
KDRA_API void kdra_fake_reset(void);
/**
 * @brief Scripts the answer to a request: a status and a body.
 *
 * Setting the same method and URL again replaces the answer and keeps the
 * counters.
 * @param method "GET" or "POST", exactly
 * @param url    the request URL. A URL with a scheme ("https://...",
 *               "magnet:?...") must equal the requested one exactly, query
 *               included ("apikey" parameter first, as the library writes
 *               it). A URL without one is relative to kdra_base_url():
 *               "account/info?apikey=KEY" answers kdra_base_url() +
 *               "account/info?apikey=KEY". Keys and ids are percent-encoded in
 *               requests, so write them encoded.
 * @param status the HTTP status to answer with
 * @param body   the response body; NULL means ""
 * @return #KDRA_OK; #KDRA_E_ARGUMENT for another method or a NULL url;
 *         #KDRA_E_BUFFER when memory is short
 */
KDRA_API int32_t kdra_fake_set(const char *method, const char *url, int32_t status,
                               const char *body);
/**
 * @brief Scripts a transport failure for a request (no answer at all); the
 * operation reports #KDRA_E_TRANSPORT with the text as the message's last part.
 * @param method "GET" or "POST", exactly
 * @param url    the request URL, full or relative as for kdra_fake_set()
 * @param error  the transport's error line; NULL means "connection refused"
 * @return as kdra_fake_set()
 */
KDRA_API int32_t kdra_fake_fail(const char *method, const char *url, const char *error);
/**
 * @brief How many requests the fake served.
 * @param method "GET" or "POST"; NULL counts both methods
 * @param url    a rule's URL, full or relative as for kdra_fake_set(): the hits
 *               of that rule (0 for a URL without a rule: unscripted requests
 *               make no rule). NULL: every request since the last
 *               kdra_fake_reset(), answered or not (method ignored)
 * @return the count
 */
KDRA_API int32_t kdra_fake_calls(const char *method, const char *url);
/**
 * @brief The last non-empty body posted to a scripted URL (a form such as
 * "src=magnet%3A...", or an upload's bare torrent).
 * @param url a POST rule's URL, full or relative as for kdra_fake_set(); NULL
 *            gives ""
 * @return per-thread text, "" when none; valid until this thread calls
 *         kdra_fake_last_body() or kdra_fake_last_url() again
 */
KDRA_API const char *kdra_fake_last_body(const char *url);
/**
 * @brief The full URL of the last request the fake received, exactly as
 * requested (key included: this is test tooling).
 * @return per-thread text, "" when none since the last reset; valid until
 *         this thread calls kdra_fake_last_body() or kdra_fake_last_url()
 *         again
 */
KDRA_API const char *kdra_fake_last_url(void);

#ifdef __cplusplus
}
#endif

#endif /* KDRA_KDRA_H */
