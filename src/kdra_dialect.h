// The API session, how request URLs are built, the authenticated request
// routines, and the endpoints the library calls.
#pragma once

#include <cstddef>

#include "kdra/kdra.h"
#include "kdra_json.h"
#include "kdra_settings.h"
#include "kdra_util.h"

// Every request URL starts with this root; kdra_base_url reports it.
inline constexpr const char *kdra_api_root = "https://www.premiumize.me/api/";

// An endpoint: its path (also the label of its failure messages) and method.
struct kdra_endpoint {
    const char *path;
    const char *method;
};
inline constexpr kdra_endpoint kdra_ep_account_info{"account/info", "GET"};
inline constexpr kdra_endpoint kdra_ep_transfer_list{"transfer/list", "POST"};
inline constexpr kdra_endpoint kdra_ep_item_listall{"item/listall", "GET"};
inline constexpr kdra_endpoint kdra_ep_folder_list{"folder/list", "GET"};
inline constexpr kdra_endpoint kdra_ep_item_details{"item/details", "GET"};
inline constexpr kdra_endpoint kdra_ep_transfer_create{"transfer/create", "POST"};
inline constexpr kdra_endpoint kdra_ep_transfer_directdl{"transfer/directdl", "POST"};
inline constexpr kdra_endpoint kdra_ep_transfer_delete{"transfer/delete", "POST"};

// One call's session: borrowed transport and settings, both outliving it.
struct kdra_sess {
    const kdra_io *io;
    const kdra_cfg *cfg;
};
int kdra_sess_open(kdra_sess *sess, const kdra_io *io, const kdra_cfg *cfg, char *msg,
                   size_t msg_cap);
void kdra_sess_close(kdra_sess *sess);

// Appends root, path and "?apikey=<encoded key>" to url. 0 or -1.
int url_start(kdra_buf *url, const kdra_sess *sess, const char *path);

// Appends the form body name=<percent-encoded value> (value may be NULL).
// 0 or -1 when memory is short.
int kdra_form_body(kdra_buf *body, const char *name, const char *value);

// Authenticated GET: exchange, status mapping, envelope check. On 0 *doc
// holds the parsed answer, whose root is an object; otherwise *doc is empty
// and msg holds one line labelled with label.
int pz_get(const kdra_sess *sess, const char *url, kdra_doc_owner *doc, const char *label,
           char *msg, size_t msg_cap);
// The same for a form POST of body as it is ("" for an empty form).
int pz_post(const kdra_sess *sess, const char *url, const char *body, kdra_doc_owner *doc,
            const char *label, char *msg, size_t msg_cap);
// The same for a form POST of one field name=<encoded value> (value may be NULL).
int pz_post_form(const kdra_sess *sess, const char *url, const char *name, const char *value,
                 kdra_doc_owner *doc, const char *label, char *msg, size_t msg_cap);
