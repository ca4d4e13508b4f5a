// The service's envelope: "status" says success; otherwise "code" and
// "message" are mapped to a result code. The only place that interprets the
// service's error words.
#include <cstring>
#include <initializer_list>

#include "base/redact.h"
#include "base/result.h"
#include "base/text.h"
#include "service/envelope.h"

namespace {

bool has_prefix(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool any_prefix(const char *m, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (has_prefix(m, p))
            return true;
    return false;
}

// Whole-string equality; yyjson strings may hold NUL bytes, which a plain
// strcmp would stop at.
bool equals(yyjson_val *v, const char *text) {
    return yyjson_equals_str(v, text);
}

bool any_equal(yyjson_val *code, std::initializer_list<const char *> codes) {
    for (const char *p : codes)
        if (equals(code, p))
            return true;
    return false;
}

// Groups tried in order: authentication, limit, not found, a server-side
// failure that a retry may cure, anything else. code is the "code" member
// when it is a string, else NULL. Besides the older codes and messages, the
// service's documented stable codes each land in the group that says what
// retrying does.
int map_failure(yyjson_val *code, const char *message) {
    if (any_equal(code, {"authentication_failed"}) ||
        any_prefix(message, {"Not logged in", "Invalid api key", "API key"}))
        return KDRA_E_AUTH;
    if (any_equal(code, {"limit_exceeded", "space_exceeded", "rate_limit_reached",
                         "account_limit_reached", "service_limit_reached"}) ||
        any_prefix(message, {"Limit", "You have reached"}))
        return KDRA_E_LIMIT;
    if (any_equal(code, {"not_found"}) ||
        any_prefix(message, {"File not found", "Folder not found", "Transfer not found",
                             "Invalid id", "Invalid ID", "No such"}))
        return KDRA_E_NOT_FOUND;
    if (any_equal(code, {"transient_error", "link_generation_failed", "service_down"}))
        return KDRA_E_TRANSPORT;
    return KDRA_E_FAILED;
}

const char *message_of(yyjson_val *root) {
    const char *m = kdra_json_str(root, "message");
    return m ? m : "";
}

yyjson_val *code_of(yyjson_val *root) {
    yyjson_val *cv = kdra_json_get(root, "code");
    return yyjson_is_str(cv) ? cv : nullptr;
}

} // namespace

int kdra_envelope_code(yyjson_val *root) {
    yyjson_val *status = yyjson_is_obj(root) ? kdra_json_get(root, "status") : nullptr;
    if (!yyjson_is_str(status))
        return KDRA_E_FAILED;
    if (equals(status, "success"))
        return KDRA_OK;
    return map_failure(code_of(root), message_of(root));
}

int kdra_parse_envelope(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                        char *msg, size_t msg_cap, const char *secret) {
    *doc_out = nullptr;
    *root_out = nullptr;
    if (!text || len == 0) {
        kdra_msgf(msg, msg_cap, "the API returned no result");
        return KDRA_E_FAILED;
    }
    kdra_doc_owner doc(kdra_json_read(text, len));
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "response is not a JSON object");
        return KDRA_E_FAILED;
    }
    yyjson_val *status = kdra_json_get(root, "status");
    if (!yyjson_is_str(status)) {
        kdra_msgf(msg, msg_cap, "the API returned no result");
        return KDRA_E_FAILED;
    }
    if (equals(status, "success")) {
        *root_out = root;
        *doc_out = doc.release();
        return KDRA_OK;
    }
    const char *m = message_of(root);
    yyjson_val *cv = code_of(root);
    const char *c = cv ? yyjson_get_str(cv) : "";
    int code = map_failure(cv, m);
    // Masked first: the cut below could leave a part of the key too short to
    // tell from ordinary text.
    char said[1024];
    kdra_msgf(said, sizeof said, "%s", m[0] ? m : "(no message)");
    kdra_scrub(said, secret);
    kdra_msgf(msg, msg_cap, "Premiumize error%s%s: %s", c[0] ? " " : "", c, said);
    return code;
}

int kdra_parse_success(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                       const char *label, char *msg, size_t msg_cap, const char *secret) {
    char detail[512];
    detail[0] = '\0';
    int rc = kdra_parse_envelope(text, len, doc_out, root_out, detail, sizeof detail, secret);
    if (rc != KDRA_OK)
        kdra_msgf(msg, msg_cap, "%s: %s", label, detail);
    return rc;
}
