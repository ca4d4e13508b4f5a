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

// Turns the transport's answer into resp, or a failure line into msg.
// method is NULL for the "POST %s: %s" form of kdra_http_post.
int settle(const kdra_io *io, int rc, char *answer, int32_t status, char *error, const char *url,
           const char *method, kdra_resp *resp, char *msg, size_t msg_cap) {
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
        // The error text may repeat the URL; mask it like the URL itself.
        char masked[200];
        kdra_body_line(error, line, sizeof line);
        kdra_redact_into(line, masked, sizeof masked);
        std::memcpy(line, masked, sizeof line);
    } else {
        kdra_msgf(line, sizeof line, "transport failure");
    }
    if (method)
        kdra_msgf(msg, msg_cap, "%s %s: %s", method, shown, line);
    else
        kdra_msgf(msg, msg_cap, "POST %s: %s", shown, line);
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
    char *answer = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc = body ? io->post(io->ctx, url, body, kdra_multipart_type, &answer, &status, &error)
                  : io->get(io->ctx, url, &answer, &status, &error);
    return settle(io, rc, answer, status, error, url, body ? "POST" : "GET", resp, msg, msg_cap);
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
    char *answer = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc = io->post(io->ctx, url, body ? body : "", content_type ? content_type : kdra_form_type,
                      &answer, &status, &error);
    return settle(io, rc, answer, status, error, url, nullptr, resp, msg, msg_cap);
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
