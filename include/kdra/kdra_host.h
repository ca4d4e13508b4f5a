/*
 * kdra_host: helpers for hosts that bring their own HTTP stack.
 *
 * libkdra sends every request through the host's transport table (kdra_io).
 * Besides performing GETs and POSTs, a transport has three duties that
 * downloads depend on; these helpers do the parts that need care:
 *
 *   1. Uploads. A POST whose content type is "multipart/form-data; ..." and
 *      whose body does not already open with that boundary carries a bare
 *      torrent file. Send it as a form upload instead: kdra_host_is_upload
 *      says whether a POST is one, kdra_host_frame_upload builds the body
 *      (one file part named "src") and the content type to send with it.
 *   2. Magnet redirects. When an answer is a redirect (301, 302, 303, 307,
 *      308) whose Location begins with "magnet:?", stop there: hand the
 *      Location text back as the answer, with the redirect's status. (No
 *      helper needed: compare the first 8 bytes.)
 *   3. Binary answers. kdra reads an answer up to its first NUL byte, so a
 *      fetched torrent file would arrive cut short. kdra_host_answer_text
 *      turns any body into the text to hand back: a torrent holding NUL bytes
 *      becomes its magnet link, any other body is copied as it is.
 *
 * None of these functions needs a network, libcurl or libkdra. All of them
 * are reentrant: they keep no state and may run on any number of threads at
 * once. Texts they return are allocated with malloc and belong to the caller;
 * they may be handed to libkdra as answers of a table without a free callback,
 * or released with kdra_host_free (which is free).
 *
 * This header compiles as C99 and as C++.
 */
#ifndef KDRA_KDRA_HOST_H
#define KDRA_KDRA_HOST_H

#include <stddef.h>

#if defined(_WIN32)
#if defined(KDRA_HOST_BUILDING)
#define KDRA_HOST_API __declspec(dllexport)
#else
#define KDRA_HOST_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KDRA_HOST_API __attribute__((visibility("default")))
#else
#define KDRA_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the functions below. */
enum {
    KDRA_HOST_OK = 0,          /* done; out-parameters filled */
    KDRA_HOST_NOT_TORRENT = 1, /* the data is not a torrent file; nothing stored */
    KDRA_HOST_INVALID = -1,    /* a required pointer is NULL; nothing stored */
    KDRA_HOST_NO_MEMORY = -2,  /* allocation failed; nothing stored */
    KDRA_HOST_NO_RANDOM = -3   /* the system's random source failed; nothing stored */
};

/* A framed upload: the body to POST and the Content-Type to send with it.
 * Both texts are malloc'd and NUL-terminated; body_len counts the body's
 * bytes (it may hold NUL bytes). Release with kdra_host_upload_free. */
typedef struct kdra_host_upload {
    char *body;
    size_t body_len;
    char *content_type; /* "multipart/form-data; boundary=..." */
} kdra_host_upload;

/* 1 when a POST that kdra asked for is a bare upload to frame: content_type
 * is "multipart/form-data" with a boundary parameter, and the body (body_len
 * bytes) does not already open with "--" boundary CRLF. 0 otherwise, and
 * when content_type is NULL. body may be NULL when body_len is 0. */
KDRA_HOST_API int kdra_host_is_upload(const char *content_type, const char *body, size_t body_len);

/* Frames data (len bytes, NUL bytes allowed; NULL only when len is 0) as a
 * multipart/form-data body with one part named "src", file name
 * "upload.torrent", type application/x-bittorrent. The boundary is long and
 * drawn from the system's random source for each call, and is never one
 * that occurs in the data. On KDRA_HOST_OK *out is filled and owned by the
 * caller; on any other result *out is left empty (all zero). out NULL:
 * KDRA_HOST_INVALID. Time and memory are linear in len. */
KDRA_HOST_API int kdra_host_frame_upload(const void *data, size_t len, kdra_host_upload *out);

/* Releases what kdra_host_frame_upload stored and leaves *upload empty, so it
 * may be released again. NULL is accepted. */
KDRA_HOST_API void kdra_host_upload_free(kdra_host_upload *upload);

/* When data (len bytes) is a bencoded torrent file, stores its magnet link
 * ("magnet:?xt=urn:btih:..." with "dn" and "tr" parameters) in *magnet and
 * answers KDRA_HOST_OK. Otherwise answers KDRA_HOST_NOT_TORRENT (or an
 * error) and leaves *magnet untouched. magnet NULL, or data NULL with len
 * not 0: KDRA_HOST_INVALID. Release *magnet with kdra_host_free. */
KDRA_HOST_API int kdra_host_torrent_to_magnet(const void *data, size_t len, char **magnet);

/* The text a transport hands to kdra for a response body of len bytes: the
 * magnet link when the body holds a NUL byte and is a torrent file, else a
 * NUL-terminated copy of the body. Stores it in *text and answers
 * KDRA_HOST_OK, or answers KDRA_HOST_INVALID / KDRA_HOST_NO_MEMORY and
 * leaves *text untouched. Release *text with kdra_host_free. */
KDRA_HOST_API int kdra_host_answer_text(const void *body, size_t len, char **text);

/* Releases a text returned by the functions above. NULL is accepted. */
KDRA_HOST_API void kdra_host_free(char *text);

#ifdef __cplusplus
}
#endif

#endif /* KDRA_KDRA_HOST_H */
