// The API session and the authenticated request routines.
#include "kdra_dialect.h"

#include "kdra_http.h"
#include "kdra_wire.h"

namespace {

// Status mapping and envelope check of one answer; frees the answer.
int check_answer(kdra_resp *resp, kdra_doc_owner *doc, const char *label, char *msg,
                 size_t msg_cap) {
    // kdra_map_status turns 2xx into 0, 401/403 into -1, 404 into -2, 429 into -3, 5xx into -4 and
    // anything else into -5. So a non-2xx answer never reaches the envelope parser, even when its
    // body carries the service's error words; for example HTTP 401 gives -1 and "account/info
    // answered HTTP 401".
    int rc = kdra_map_status(resp->status);
    if (rc != 0) {
        kdra_msgf(msg, msg_cap, "%s answered HTTP %ld", label, static_cast<long>(resp->status));
    } else {
        yyjson_doc *parsed = nullptr;
        yyjson_val *root = nullptr;
        rc = kdra_parse_success(resp->body, resp->len, &parsed, &root, label, msg, msg_cap);
        // On failure kdra_parse_success leaves parsed NULL, so *doc ends empty, as the callers
        // expect.
        doc->reset(parsed);
    }
    // The body is freed on both branches, so callers never release resp themselves.
    kdra_resp_free(resp);
    return rc;
}

} // namespace

// Never fails and ignores msg; it only borrows the two pointers, so io and cfg must outlive the
// session.
int kdra_sess_open(kdra_sess *sess, const kdra_io *io, const kdra_cfg *cfg, char *, size_t) {
    sess->io = io;
    sess->cfg = cfg;
    return 0;
}

// Owns nothing, so closing only clears the borrowed pointers.
void kdra_sess_close(kdra_sess *sess) {
    if (!sess)
        return;
    sess->io = nullptr;
    sess->cfg = nullptr;
}

int url_start(kdra_buf *url, const kdra_sess *sess, const char *path) {
    // The key travels in the query string, so the URL carries a credential; failure lines built by
    // kdra_http mask it.
    const char *key = sess && sess->cfg ? sess->cfg->api_key : nullptr;
    // The chain stops at the first failed append, so on -1 url may hold a partial prefix.
    if (kdra_buf_adds(url, kdra_api_root) || kdra_buf_adds(url, path) ||
        kdra_buf_query(url, "apikey", key))
        return -1;
    return 0;
}

int kdra_form_body(kdra_buf *body, const char *name, const char *value) {
    // enc frees the encoded copy on every return; a NULL encoding counts as memory short.
    kdra_cstr enc(kdra_url_encode(value));
    if (!enc || kdra_buf_adds(body, name) || kdra_buf_add(body, "=", 1) ||
        kdra_buf_adds(body, enc.get()))
        return -1;
    return 0;
}

int pz_get(const kdra_sess *sess, const char *url, kdra_doc_owner *doc, const char *label,
           char *msg, size_t msg_cap) {
    // Emptied first so that a transport failure leaves *doc empty rather than holding an earlier
    // answer.
    doc->reset();
    kdra_resp resp{};
    // A transport failure reports -4, the same code as a 5xx status.
    if (kdra_http(sess->io, url, nullptr, &resp, msg, msg_cap))
        return -4;
    return check_answer(&resp, doc, label, msg, msg_cap);
}

int pz_post(const kdra_sess *sess, const char *url, const char *body, kdra_doc_owner *doc,
            const char *label, char *msg, size_t msg_cap) {
    doc->reset();
    kdra_resp resp{};
    if (kdra_http_post(sess->io, url, kdra_form_type, body, &resp, msg, msg_cap))
        return -4;
    return check_answer(&resp, doc, label, msg, msg_cap);
}

int pz_post_form(const kdra_sess *sess, const char *url, const char *name, const char *value,
                 kdra_doc_owner *doc, const char *label, char *msg, size_t msg_cap) {
    doc->reset();
    kdra_buf_owner body;
    if (kdra_form_body(&body, name, value)) {
        kdra_msgf(msg, msg_cap, "out of memory");
        // A body that cannot be built reports -5; the body buffer is released when it goes out of
        // scope.
        return -5;
    }
    return pz_post(sess, url, body.c_str(), doc, label, msg, msg_cap);
}
