// One exchange through the transport table. Every text the transport hands
// back is released here exactly once, on every path.
#include "wire/http.h"

#include <cstdlib>
#include <cstring>

#include "base/redact.h"
#include "base/result.h"
#include "base/text.h"

namespace {

// Releases a text the transport handed back, the way the table says.
void release(const kdra_io *io, char *text) {
    if (!text)
        return;
    if (io->free)
        io->free(io->ctx, text);
    else
        std::free(text);
}

// Refuses a missing URL and one longer than kdra_url_max before the
// transport sees it.
bool check_url(const char *url, char *msg, size_t msg_cap) {
    if (!url) {
        kdra_msgf(msg, msg_cap, "no request URL");
        return false;
    }
    if (strnlen(url, kdra_url_max + 1) > kdra_url_max) {
        kdra_msgf(msg, msg_cap, "request URL longer than 8 KiB");
        return false;
    }
    return true;
}

// Calls the transport once and turns its answer into resp, or a failure into
// one line in msg: the method, the URL with its credentials masked, and the
// transport's first error line, masked before it is cut (it may repeat the
// URL, a token or the key itself).
kdra_http_status exchange(const kdra_io *io, const char *method, const char *url, const char *body,
                          const char *content_type, kdra_resp *resp, char *msg, size_t msg_cap,
                          const char *secret) {
    char *answer = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc = body ? io->post(io->ctx, url, body, content_type, &answer, &status, &error)
                  : io->get(io->ctx, url, &answer, &status, &error);
    if (rc == 0 && answer) {
        // Kept as it is: a large answer is not copied.
        release(io, error);
        resp->body = answer;
        resp->len = std::strlen(answer);
        resp->status = status;
        resp->io = io;
        return kdra_http_status::answered;
    }
    char shown[512];
    kdra_redact_into(url, shown, sizeof shown);
    char line[200];
    if (error) {
        char first[1024];
        kdra_first_line(error, first, sizeof first);
        kdra_scrub(first, secret);
        kdra_redact_text(first, line, sizeof line);
    } else
        kdra_msgf(line, sizeof line, "%s", kdra_msg_transport_failure);
    kdra_msgf(msg, msg_cap, "%s %s: %s", method, shown, line);
    release(io, answer);
    release(io, error);
    return kdra_http_status::failed;
}

} // namespace

kdra_http_status kdra_http(const kdra_io *io, const char *url, const char *body, kdra_resp *resp,
                           char *msg, size_t msg_cap, const char *secret) {
    *resp = kdra_resp{};
    if (!io || !io->get || !io->post) {
        kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_transport);
        return kdra_http_status::failed;
    }
    if (!check_url(url, msg, msg_cap))
        return kdra_http_status::failed;
    return exchange(io, body ? "POST" : "GET", url, body, kdra_multipart_type, resp, msg, msg_cap,
                    secret);
}

kdra_http_status kdra_http_post(const kdra_io *io, const char *url, const char *content_type,
                                const char *body, kdra_resp *resp, char *msg, size_t msg_cap,
                                const char *secret) {
    *resp = kdra_resp{};
    if (!io || !io->post) {
        kdra_msgf(msg, msg_cap, "%s", kdra_msg_no_transport);
        return kdra_http_status::failed;
    }
    if (!check_url(url, msg, msg_cap))
        return kdra_http_status::failed;
    return exchange(io, "POST", url, body ? body : "", content_type ? content_type : kdra_form_type,
                    resp, msg, msg_cap, secret);
}

void kdra_resp_free(kdra_resp *resp) {
    if (!resp)
        return;
    if (resp->io)
        release(resp->io, resp->body);
    else
        std::free(resp->body);
    *resp = kdra_resp{};
}
