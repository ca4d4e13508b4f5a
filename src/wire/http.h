// One HTTP exchange through the host's transport table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdra/kdra.h"

inline constexpr const char *kdra_multipart_type = "multipart/form-data; boundary=mymbspbtpjj";
inline constexpr const char *kdra_form_type = "application/x-www-form-urlencoded";
inline constexpr size_t kdra_url_max = 8192;

// HTTP answer: the body as the transport handed it over, not copied, and
// released through the same table (io), or with free() when io is NULL.
struct kdra_resp {
    int32_t status; // 0 unless the exchange succeeded
    char *body;     // NULL or NUL-terminated
    size_t len;     // bytes before the NUL
    const kdra_io *io;
};

// How an exchange went. Not a result code: the caller decides what a failed
// exchange means for its operation.
enum class kdra_http_status {
    answered, // an answer of any HTTP status is in resp
    failed,   // no transport, a refused URL or a transport failure
};

// GET url (body NULL), or POST body with the multipart content type. On
// failed, msg holds one line. io must outlive resp. secret (the account's
// key, or NULL) is masked in the transport's error line before the line is
// cut to its limit. Every text the transport hands back is released exactly
// once on every path.
kdra_http_status kdra_http(const kdra_io *io, const char *url, const char *body, kdra_resp *resp,
                           char *msg, size_t msg_cap, const char *secret = nullptr);
// POST with content_type (NULL: form type) and body (NULL: "").
kdra_http_status kdra_http_post(const kdra_io *io, const char *url, const char *content_type,
                                const char *body, kdra_resp *resp, char *msg, size_t msg_cap,
                                const char *secret = nullptr);
// Releases body and resets the record; safe to call again.
void kdra_resp_free(kdra_resp *resp);

// Owner that frees the answer when it goes out of scope.
struct kdra_resp_owner {
    kdra_resp r{};
    kdra_resp_owner() noexcept = default;
    kdra_resp_owner(const kdra_resp_owner &) = delete;
    kdra_resp_owner &operator=(const kdra_resp_owner &) = delete;
    ~kdra_resp_owner() { kdra_resp_free(&r); }
};
