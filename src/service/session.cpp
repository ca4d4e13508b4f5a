// The API session and the request routines.
#include "service/session.h"

#include <cstring>

#include "base/encode.h"
#include "base/result.h"
#include "base/text.h"
#include "service/endpoints.h"
#include "service/envelope.h"
#include "wire/status.h"

namespace {

// The status check of one answer; frees the answer unless it is a 2xx.
int check_status(kdra_resp *resp, const char *label, char *msg, size_t msg_cap) {
    // A status outside 2xx is reported as "label answered HTTP n", for example "item/details
    // answered HTTP 404", and the answer is released before returning.
    int code = kdra_map_status(resp->status);
    if (code != KDRA_OK) {
        kdra_msgf(msg, msg_cap, "%s answered HTTP %ld", label, static_cast<long>(resp->status));
        kdra_resp_free(resp);
    }
    return code;
}

// Status mapping and envelope check of one answer; frees the answer.
int check_answer(const kdra_sess *sess, kdra_resp *resp, kdra_doc_owner *doc, const char *label,
                 char *msg, size_t msg_cap) {
    // The key is handed to the envelope parser so that it is masked in any message the service
    // sends back.
    int code = check_status(resp, label, msg, msg_cap);
    if (code == KDRA_OK) {
        yyjson_doc *parsed = nullptr;
        yyjson_val *root = nullptr;
        code = kdra_parse_success(resp->body, resp->len, &parsed, &root, label, msg, msg_cap,
                                  sess->api_key);
        // parsed stays NULL when the envelope check fails, so doc ends empty on every failure and
        // owns the document only on KDRA_OK.
        doc->reset(parsed);
    }
    // The raw answer is released on every path once status and envelope have been judged; only the
    // parsed document is kept.
    kdra_resp_free(resp);
    return code;
}

// Nothing came of a lenient request; whatever it wrote is of no consequence.
int nothing(kdra_doc_owner *doc, char *msg, size_t msg_cap) {
    // A lenient failure reports its cause through *failure, so doc and msg are cleared to leave no
    // partial result or stale text; a zero msg_cap leaves msg untouched.
    doc->reset();
    if (msg_cap > 0)
        msg[0] = '\0';
    return KDRA_OK;
}

} // namespace

void kdra_sess_open(kdra_sess *sess, const kdra_io *io, const char *api_key) {
    // Only the pointers are stored, so the transport and the key must stay alive until the session
    // is closed.
    sess->io = io;
    sess->api_key = api_key;
}

void kdra_sess_close(kdra_sess *sess) {
    // A NULL session is accepted, and closing clears both pointers so that a later use finds no
    // transport and no key.
    if (!sess)
        return;
    sess->io = nullptr;
    sess->api_key = nullptr;
}

bool url_start(kdra_buf *url, const kdra_sess *sess, const char *path) {
    // A NULL session passes a NULL key to the query writer; any query field pz_call adds later
    // follows the apikey field.
    const char *key = sess ? sess->api_key : nullptr;
    return kdra_buf_adds(url, kdra_api_root) && kdra_buf_adds(url, path) &&
           kdra_buf_query(url, "apikey", key);
}

int pz_get(const kdra_sess *sess, const char *url, kdra_doc_owner *doc, const char *label,
           char *msg, size_t msg_cap) {
    // doc is emptied first so that a transport failure, which returns before check_answer runs,
    // also leaves it empty.
    doc->reset();
    kdra_resp resp{};
    if (kdra_http(sess->io, url, nullptr, &resp, msg, msg_cap, sess->api_key) !=
        kdra_http_status::answered)
        return KDRA_E_TRANSPORT;
    return check_answer(sess, &resp, doc, label, msg, msg_cap);
}

int pz_post(const kdra_sess *sess, const char *url, const char *body, kdra_doc_owner *doc,
            const char *label, char *msg, size_t msg_cap) {
    doc->reset();
    kdra_resp resp{};
    if (kdra_http_post(sess->io, url, kdra_form_type, body, &resp, msg, msg_cap, sess->api_key) !=
        kdra_http_status::answered)
        return KDRA_E_TRANSPORT;
    return check_answer(sess, &resp, doc, label, msg, msg_cap);
}

int pz_post_form(const kdra_sess *sess, const char *url, const char *name, const char *value,
                 kdra_doc_owner *doc, const char *label, char *msg, size_t msg_cap) {
    // The form body lives only for this call and is released when pz_post returns.
    doc->reset();
    kdra_buf_owner body;
    if (!kdra_buf_form(&body, name, value))
        return kdra_no_memory(msg, msg_cap);
    return pz_post(sess, url, body.c_str(), doc, label, msg, msg_cap);
}

int pz_call(const kdra_sess *sess, const kdra_endpoint &ep, const char *name, const char *value,
            kdra_doc_owner *doc, char *msg, size_t msg_cap) {
    doc->reset();
    // For a POST the URL carries only the key and the field travels in the body; for a GET the
    // field joins the query, as in item/details with "id".
    bool post = std::strcmp(ep.method, "POST") == 0;
    kdra_buf_owner url;
    if (!url_start(&url, sess, ep.path) || (!post && name && !kdra_buf_query(&url, name, value)))
        return kdra_no_memory(msg, msg_cap);
    if (!post)
        return pz_get(sess, url.c_str(), doc, ep.path, msg, msg_cap);
    if (!name)
        return pz_post(sess, url.c_str(), "", doc, ep.path, msg, msg_cap);
    return pz_post_form(sess, url.c_str(), name, value, doc, ep.path, msg, msg_cap);
}

int pz_form_answer(const kdra_sess *sess, const char *url, const char *name, const char *value,
                   kdra_resp *resp, const char *label, char *msg, size_t msg_cap) {
    *resp = kdra_resp{};
    kdra_buf_owner body;
    if (!kdra_buf_form(&body, name, value))
        return kdra_no_memory(msg, msg_cap);
    if (kdra_http_post(sess->io, url, kdra_form_type, body.c_str(), resp, msg, msg_cap,
                       sess->api_key) != kdra_http_status::answered)
        return KDRA_E_TRANSPORT;
    return check_status(resp, label, msg, msg_cap);
}

int pz_upload_answer(const kdra_sess *sess, const char *url, const char *text, kdra_resp *resp,
                     const char *label, char *msg, size_t msg_cap) {
    // The bare text; the transport sends it with the multipart type.
    if (kdra_http(sess->io, url, text, resp, msg, msg_cap, sess->api_key) !=
        kdra_http_status::answered)
        return KDRA_E_TRANSPORT;
    return check_status(resp, label, msg, msg_cap);
}

int pz_post_form_lenient(const kdra_sess *sess, const char *url, const char *name,
                         const char *value, kdra_doc_owner *doc, int *failure, char *msg,
                         size_t msg_cap) {
    doc->reset();
    *failure = KDRA_OK;
    kdra_buf_owner body;
    if (!kdra_buf_form(&body, name, value))
        return kdra_no_memory(msg, msg_cap);
    // answer releases the response on the early returns; on the success path it is released
    // explicitly right after parsing.
    kdra_resp_owner answer;
    kdra_http_status sent = kdra_http_post(sess->io, url, kdra_form_type, body.c_str(), &answer.r,
                                           msg, msg_cap, sess->api_key);
    if (sent != kdra_http_status::answered) {
        *failure = KDRA_E_TRANSPORT;
        return nothing(doc, msg, msg_cap);
    }
    *failure = kdra_map_status(answer.r.status);
    if (*failure != KDRA_OK)
        return nothing(doc, msg, msg_cap);
    bool no_memory = false;
    // no_memory separates a lack of memory from unreadable text: unreadable text leaves doc
    // without a root object, which kdra_envelope_code turns into KDRA_E_FAILED in *failure, not an
    // error.
    doc->reset(kdra_json_read(answer.r.body, answer.r.len, &no_memory));
    kdra_resp_free(&answer.r);
    if (no_memory)
        return kdra_no_memory(msg, msg_cap);
    *failure = kdra_envelope_code(doc->root());
    if (*failure != KDRA_OK)
        return nothing(doc, msg, msg_cap);
    return KDRA_OK;
}

bool pz_fetch(const kdra_sess *sess, const char *link, kdra_resp *resp, char *msg, size_t msg_cap) {
    // The status is not mapped; the caller reads resp->status and frees resp.
    return kdra_http(sess->io, link, nullptr, resp, msg, msg_cap, sess->api_key) ==
           kdra_http_status::answered;
}
