// One exchange through the transport table. Every text the transport hands
// back is released here exactly once, on every path.
#include "kdra_http.h"

#include <cstdlib>
#include <cstring>

#include "kdra_redact.h"
#include "kdra_util.h"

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
// transport's first error line (also masked, since it may repeat the URL).
int exchange(const kdra_io *io, const char *method, const char *url, const char *body,
             const char *content_type, kdra_resp *resp, char *msg, size_t msg_cap) {
    char *answer = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc = body ? io->post(io->ctx, url, body, content_type, &answer, &status, &error)
                  : io->get(io->ctx, url, &answer, &status, &error);
    if (rc == 0 && answer) {
        release(io, error);
        size_t len = std::strlen(answer);
        resp->body = kdra_strndup(answer, len);
        release(io, answer);
        if (!resp->body) {
            kdra_msgf(msg, msg_cap, "out of memory");
            return kdra_http_no_memory;
        }
        resp->len = len;
        resp->status = status;
        return 0;
    }
    char shown[512];
    kdra_redact_into(url, shown, sizeof shown);
    char line[200];
    if (error) {
        char first[200];
        kdra_body_line(error, first, sizeof first);
        kdra_redact_text(first, line, sizeof line);
    } else
        kdra_msgf(line, sizeof line, "transport failure");
    kdra_msgf(msg, msg_cap, "%s %s: %s", method, shown, line);
    release(io, answer);
    release(io, error);
    return -1;
}

} // namespace

int kdra_http(const kdra_io *io, const char *url, const char *body, kdra_resp *resp, char *msg,
              size_t msg_cap) {
    *resp = kdra_resp{};
    if (!io || !io->get || !io->post) {
        kdra_msgf(msg, msg_cap, "no transport");
        return -1;
    }
    if (!check_url(url, msg, msg_cap))
        return -1;
    return exchange(io, body ? "POST" : "GET", url, body, kdra_multipart_type, resp, msg, msg_cap);
}

int kdra_http_post(const kdra_io *io, const char *url, const char *content_type, const char *body,
                   kdra_resp *resp, char *msg, size_t msg_cap) {
    *resp = kdra_resp{};
    if (!io || !io->post) {
        kdra_msgf(msg, msg_cap, "no transport");
        return -1;
    }
    if (!check_url(url, msg, msg_cap))
        return -1;
    return exchange(io, "POST", url, body ? body : "", content_type ? content_type : kdra_form_type,
                    resp, msg, msg_cap);
}

void kdra_body_line(const char *text, char *line, size_t cap) {
    if (!line || cap == 0)
        return;
    if (!text) {
        line[0] = '\0';
        return;
    }
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    size_t n = 0;
    while (n + 1 < cap && text[n] && text[n] != '\n' && text[n] != '\r') {
        line[n] = text[n];
        ++n;
    }
    line[n] = '\0';
}

int kdra_map_status(long status) {
    if (status >= 200 && status <= 299)
        return 0;
    if (status == 401 || status == 403)
        return -1;
    if (status == 404)
        return -2;
    if (status == 429)
        return -3;
    if (status >= 500 && status <= 599)
        return -4;
    return -5;
}

void kdra_resp_free(kdra_resp *resp) {
    if (!resp)
        return;
    std::free(resp->body);
    *resp = kdra_resp{};
}
