// The API session and every request the library sends: URLs with the key,
// the exchange, the status check and the envelope check in one place.
#pragma once

#include <cstddef>

#include "base/buf.h"
#include "base/json.h"
#include "kdra/kdra.h"
#include "service/endpoints.h"
#include "wire/http.h"

// One call's session: borrowed transport and key, both outliving it.
struct kdra_sess {
    const kdra_io *io;
    const char *api_key; // NULL: no key
};
void kdra_sess_open(kdra_sess *sess, const kdra_io *io, const char *api_key);
void kdra_sess_close(kdra_sess *sess);

// Appends root, path and "?apikey=<encoded key>" to url. False when memory
// is short.
[[nodiscard]] bool url_start(kdra_buf *url, const kdra_sess *sess, const char *path);

// Authenticated GET: exchange, status mapping, envelope check. On KDRA_OK
// *doc holds the parsed answer, whose root is an object; otherwise *doc is
// empty and msg holds one line labelled with label.
int pz_get(const kdra_sess *sess, const char *url, kdra_doc_owner *doc, const char *label,
           char *msg, size_t msg_cap);
// The same for a form POST of body as it is ("" for an empty form).
int pz_post(const kdra_sess *sess, const char *url, const char *body, kdra_doc_owner *doc,
            const char *label, char *msg, size_t msg_cap);
// The same for a form POST of one field name=<encoded value> (value may be NULL).
int pz_post_form(const kdra_sess *sess, const char *url, const char *name, const char *value,
                 kdra_doc_owner *doc, const char *label, char *msg, size_t msg_cap);

// One call of an endpoint with its method: a GET with name=<encoded value>
// in the query, or a form POST of that field; name NULL sends neither (a
// POST then sends an empty form). Otherwise as pz_get, labelled with the
// endpoint's path; KDRA_E_FAILED when the URL cannot be built.
int pz_call(const kdra_sess *sess, const kdra_endpoint &ep, const char *name, const char *value,
            kdra_doc_owner *doc, char *msg, size_t msg_cap);

// For answers with a reader of their own: exchange and status check only.
// On KDRA_OK resp holds the 2xx answer; otherwise resp is empty.
// A form POST of one field, as pz_post_form sends it.
int pz_form_answer(const kdra_sess *sess, const char *url, const char *name, const char *value,
                   kdra_resp *resp, const char *label, char *msg, size_t msg_cap);
// An upload of text (a torrent file) with the multipart content type.
int pz_upload_answer(const kdra_sess *sess, const char *url, const char *text, kdra_resp *resp,
                     const char *label, char *msg, size_t msg_cap);

// A form POST whose failure is no error: KDRA_OK with *doc holding a
// successful answer and *failure KDRA_OK, or KDRA_OK with *doc empty, msg
// cleared and *failure set to what the failure means: KDRA_E_TRANSPORT when
// nothing came back, the mapped code of a status outside 2xx, or the code of
// an error envelope (KDRA_E_FAILED for an answer that is no envelope). Only a
// lack of memory is reported (KDRA_E_FAILED), since taking it for a refusal
// would give a wrong answer.
int pz_post_form_lenient(const kdra_sess *sess, const char *url, const char *name,
                         const char *value, kdra_doc_owner *doc, int *failure, char *msg,
                         size_t msg_cap);

// GETs a host-given link (no key, no envelope). True when it was answered,
// with any status; otherwise msg holds one line.
bool pz_fetch(const kdra_sess *sess, const char *link, kdra_resp *resp, char *msg, size_t msg_cap);
