// Adding a download: classify the link, create the transfer, ask whether it
// is instantly available, and remove it again on request when it is not.
#include "ops/download.h"

#include <cstdlib>
#include <cstring>

#include "base/encode.h"
#include "base/result.h"
#include "base/text.h"
#include "ops/download_request.h"
#include "ops/instant.h"
#include "ops/recognise.h"
#include "service/endpoints.h"
#include "service/transfer.h"

namespace {

const char *const not_a_source = "Link is not a magnet, a redirect-to-magnet or a torrent file";

bool is_magnet_line(const kdra_resp &r) {
    return r.body && std::strncmp(r.body, "magnet:?", 8) == 0;
}

// The answer's first line, without its CR or LF; NULL when memory is short.
char *first_line(const kdra_resp &r) {
    return kdra_strndup(r.body, std::strcspn(r.body, "\r\n"));
}

// How the transfer is created: from a magnet line by form, or by uploading
// the fetched torrent text.
struct source {
    kdra_cstr magnet;        // set for the form
    kdra_resp_owner torrent; // holds the text for the upload
};

// Works out the source of link. KDRA_OK, or a result code with msg written.
int classify(const kdra_sess *sess, const char *link, source *src, char *msg, size_t msg_cap) {
    if (kdra_link_is_magnet(link)) {
        src->magnet.reset(kdra_strdup(link));
        return src->magnet ? KDRA_OK : kdra_no_memory(msg, msg_cap);
    }
    {
        kdra_resp_owner first;
        // Only the text counts, never the status.
        if (pz_fetch(sess, link, &first.r, msg, msg_cap) && is_magnet_line(first.r)) {
            src->magnet.reset(first_line(first.r));
            if (src->magnet)
                return KDRA_OK;
            // A line that cannot be copied: try the second fetch.
        }
        // A failed first fetch is retried; its message is dropped.
        if (msg_cap > 0)
            msg[0] = '\0';
    }
    kdra_resp &second = src->torrent.r;
    if (!pz_fetch(sess, link, &second, msg, msg_cap))
        return KDRA_E_TRANSPORT;
    // A redirect to a magnet link counts on the second answer as on the first.
    if (is_magnet_line(second)) {
        src->magnet.reset(first_line(second));
        kdra_resp_free(&second);
        return src->magnet ? KDRA_OK : kdra_no_memory(msg, msg_cap);
    }
    if (second.len > 0 && kdra_sniff_torrent(second.body, second.len))
        return KDRA_OK;
    kdra_resp_free(&second);
    kdra_msgf(msg, msg_cap, "%s", not_a_source);
    return KDRA_E_FAILED;
}

// POSTs transfer/create; on KDRA_OK *id and *payload hold the new transfer's
// id and the whole answer as compact JSON.
int create(const kdra_sess *sess, source *src, kdra_cstr *id, kdra_cstr *payload, char *msg,
           size_t msg_cap) {
    const char *label = kdra_ep_transfer_create.path;
    kdra_buf_owner url;
    if (!url_start(&url, sess, label))
        return kdra_no_memory(msg, msg_cap);
    kdra_resp_owner answer;
    int code;
    if (src->magnet) {
        code = pz_form_answer(sess, url.c_str(), "src", src->magnet.get(), &answer.r, label, msg,
                              msg_cap);
    } else {
        code = pz_upload_answer(sess, url.c_str(), src->torrent.r.body, &answer.r, label, msg,
                                msg_cap);
        kdra_resp_free(&src->torrent.r);
    }
    if (code != KDRA_OK)
        return code;
    char *new_id = nullptr;
    char *json = nullptr;
    code = kdra_parse_transfer_create(answer.r.body, answer.r.len, &new_id, &json, msg, msg_cap,
                                      sess->api_key);
    id->reset(new_id);
    payload->reset(json);
    return code;
}

// Whether a failed lookup said anything about availability. A refusal
// (authentication, not found, an unusable answer) is as good as "nothing
// instant"; a limit, a transport failure or a server error that a retry may
// cure is not, and a transfer must not be removed on the strength of it.
bool availability_unknown(int failure) {
    return failure == KDRA_E_LIMIT || failure == KDRA_E_TRANSPORT;
}

// Asks transfer/directdl about the request's link and reads its rows. A
// failed request or an unusable answer just means nothing is instant
// (*unknown tells whether it said so for certain), but a lack of memory is
// reported: taken as "not instant" it would give a wrong answer and, with
// KeepInstantOnly, remove the transfer.
int lookup_instant(const kdra_sess *sess, const char *link, kdra_links *rows, bool *unknown,
                   char *msg, size_t msg_cap) {
    *unknown = false;
    kdra_buf_owner url;
    if (!url_start(&url, sess, kdra_ep_transfer_directdl.path))
        return kdra_no_memory(msg, msg_cap);
    kdra_doc_owner doc;
    int failure = KDRA_OK;
    int code = pz_post_form_lenient(sess, url.c_str(), "src", link, &doc, &failure, msg, msg_cap);
    *unknown = availability_unknown(failure);
    if (code != KDRA_OK || !doc.get())
        return code;
    if (!kdra_links_read(doc.release(), rows))
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}

int write_instant(kdra_buf *out, const kdra_link &row, const char *payload, char *msg,
                  size_t msg_cap) {
    kdra_cstr name(kdra_strdup(kdra_base_name(row.path, "/\\")));
    if (row.path && !name)
        return kdra_no_memory(msg, msg_cap);
    if (!kdra_buf_adds(out, "{\"InstantURL\":") || !kdra_buf_json_str(out, row.link) ||
        !kdra_buf_adds(out, ",\"InstantName\":") ||
        !kdra_buf_json_str(out, name ? name.get() : "") ||
        !kdra_buf_addf(out,
                       ",\"InstantSize\":%lld,\"Payload\":", static_cast<long long>(row.size)) ||
        !kdra_buf_adds(out, payload) || !kdra_buf_add(out, "}", 1))
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}

// Owns the parsed request and the rows for every return.
struct download_state {
    kdra_dlcfg cfg{};
    kdra_links rows{};
    download_state() = default;
    download_state(const download_state &) = delete;
    download_state &operator=(const download_state &) = delete;
    ~download_state() {
        kdra_links_free(&rows);
        kdra_dlcfg_free(&cfg);
    }
};

// The steps after the transfer was added: the instant lookup and choice, the
// removal on request, and the answer.
int after_create(const kdra_sess *sess, download_state *st, const char *id, const char *payload,
                 kdra_buf *out, char *msg, size_t msg_cap) {
    // The service is asked about the request's own link, also when the
    // transfer was created from a fetched magnet line or torrent text.
    bool unknown = false;
    int code = lookup_instant(sess, st->cfg.link, &st->rows, &unknown, msg, msg_cap);
    if (code != KDRA_OK)
        return code;
    const kdra_link *pick =
        kdra_instant_pick(&st->rows, st->cfg.full_season, st->cfg.season, st->cfg.episode);
    if (pick)
        return write_instant(out, *pick, payload, msg, msg_cap);

    if (st->cfg.keep_instant_only && !unknown) {
        code = kdra_do_delete(sess, id, msg, msg_cap);
        if (code != KDRA_OK)
            return code;
    }
    if (!kdra_buf_adds(out, payload))
        return kdra_no_memory(msg, msg_cap);
    return KDRA_OK;
}

} // namespace

int kdra_do_download(const kdra_sess *sess, const char *request, int writes_allowed, kdra_buf *out,
                     char *msg, size_t msg_cap) {
    if (!writes_allowed) {
        kdra_msgf(msg, msg_cap,
                  "download() adds transfers to the account; call kdra_allow_writes(1) first");
        return KDRA_E_WRITES;
    }
    download_state st;
    int code = kdra_dlcfg_parse(request, &st.cfg, msg, msg_cap);
    if (code != KDRA_OK)
        return code;

    kdra_cstr id, payload;
    {
        source src;
        code = classify(sess, st.cfg.link, &src, msg, msg_cap);
        if (code != KDRA_OK)
            return code;
        code = create(sess, &src, &id, &payload, msg, msg_cap);
        if (code != KDRA_OK)
            return code;
    }

    // The transfer stays on the account whatever fails from here on; when
    // memory runs short the host learns which transfer that is.
    code = after_create(sess, &st, id.get(), payload.get(), out, msg, msg_cap);
    if (code != KDRA_OK && std::strcmp(msg, kdra_msg_no_memory) == 0)
        return kdra_no_memory_after_add(id.get(), msg, msg_cap);
    return code;
}

int kdra_do_delete(const kdra_sess *sess, const char *id, char *msg, size_t msg_cap) {
    // The answer is released unread: its envelope is all that counts.
    kdra_doc_owner doc;
    return pz_call(sess, kdra_ep_transfer_delete, "id", id ? id : "", &doc, msg, msg_cap);
}
