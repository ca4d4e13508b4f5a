// One HTTP exchange through the host's transport table, and status mapping.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdra/kdra.h"

inline constexpr const char *kdra_multipart_type = "multipart/form-data; boundary=mymbspbtpjj";
inline constexpr const char *kdra_form_type = "application/x-www-form-urlencoded";
inline constexpr size_t kdra_url_max = 8192;

// HTTP answer: the library's own malloc'd copy of the body.
struct kdra_resp {
    int32_t status; // 0 unless the exchange succeeded
    char *body;     // NULL or NUL-terminated
    size_t len;     // bytes before the NUL
};

// What the exchange returns when its copy of an answer cannot be allocated,
// so that a caller can tell lack of memory from a failed request. Like -1 it
// is a failure, with "out of memory" in msg.
inline constexpr int kdra_http_no_memory = -2;

// GET url (body NULL), or POST body with the multipart content type.
// 0 on an answer of any status; -1 with one line in msg (or
// kdra_http_no_memory) otherwise. Every text
// the transport hands back is released exactly once on every path.
int kdra_http(const kdra_io *io, const char *url, const char *body, kdra_resp *resp, char *msg,
              size_t msg_cap);
// POST with content_type (NULL: form type) and body (NULL: "").
int kdra_http_post(const kdra_io *io, const char *url, const char *content_type, const char *body,
                   kdra_resp *resp, char *msg, size_t msg_cap);
// First line of text (leading blanks skipped) into line, cut to cap - 1.
void kdra_body_line(const char *text, char *line, size_t cap);
// 2xx 0, 401/403 -1, 404 -2, 429 -3, 5xx -4, anything else -5.
int kdra_map_status(long status);
// Frees body and resets the record; safe to call again.
void kdra_resp_free(kdra_resp *resp);

// Owner that frees the answer when it goes out of scope.
struct kdra_resp_owner {
    kdra_resp r{};
    kdra_resp_owner() noexcept = default;
    kdra_resp_owner(const kdra_resp_owner &) = delete;
    kdra_resp_owner &operator=(const kdra_resp_owner &) = delete;
    ~kdra_resp_owner() { kdra_resp_free(&r); }
};
