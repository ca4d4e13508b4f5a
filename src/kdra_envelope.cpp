// The service's envelope: "status" says success; otherwise "code" and
// "message" are mapped to a result code. The only place that interprets the
// service's error words.
#include <cstring>
#include <initializer_list>

#include "kdra_util.h"
#include "kdra_wire.h"

namespace {

// Case-sensitive: "not logged in" does not match "Not logged in". An empty prefix would match any
// message.
bool has_prefix(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool any_prefix(const char *m, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (has_prefix(m, p)) return true;
    return false;
}

bool any_equal(const char *c, std::initializer_list<const char *> codes) {
    for (const char *p : codes)
        if (std::strcmp(c, p) == 0) return true;
    return false;
}

// Groups tried in order: authentication, limit, not found, anything else.
int map_failure(const char *code, const char *message) {
    // Order decides overlaps: code "limit_exceeded" with message "Invalid api key" gives -1, not
    // -3.
    if (any_equal(code, {"authentication_failed"}) ||
        any_prefix(message, {"Not logged in", "Invalid api key", "API key"}))
        return -1;
    // -3 is also what HTTP 429 maps to, so callers see one limit code either way.
    if (any_equal(code, {"limit_exceeded", "space_exceeded"}) ||
        any_prefix(message, {"Limit", "You have reached"}))
        return -3;
    // Not-found is judged by message alone, never by code, and shares -2 with HTTP 404.
    if (any_prefix(message, {"File not found", "Folder not found", "Transfer not found",
                             "Invalid id", "Invalid ID", "No such"}))
        return -2;
    // Any unmatched code and message, including both empty, gives -5.
    return -5;
}

} // namespace

int kdra_parse_envelope(const char *text, size_t len, yyjson_doc **doc_out,
                        yyjson_val **root_out, char *msg, size_t msg_cap) {
    *doc_out = nullptr;
    *root_out = nullptr;
    // A missing or empty body reports the same line as a missing status.
    if (!text || len == 0) {
        kdra_msgf(msg, msg_cap, "the API returned no result");
        return -5;
    }
    // doc frees the parsed tree on every return except success, where release() hands it to the
    // caller.
    kdra_doc_owner doc(kdra_json_read(text, len));
    yyjson_val *root = doc.root();
    if (!yyjson_is_obj(root)) {
        kdra_msgf(msg, msg_cap, "response is not a JSON object");
        return -5;
    }
    const char *status = kdra_json_str(root, "status");
    if (!status) {
        kdra_msgf(msg, msg_cap, "the API returned no result");
        return -5;
    }
    // Only the exact word "success" counts; any other status goes through the error mapping below.
    if (std::strcmp(status, "success") == 0) {
        *root_out = root;
        *doc_out = doc.release();
        return 0;
    }
    const char *m = kdra_json_str(root, "message");
    const char *c = kdra_json_str(root, "code");
    // Absent members become "" so the prefix and equality tests and the message format need no
    // NULL checks.
    if (!m) m = "";
    if (!c) c = "";
    int code = map_failure(c, m);
    // Code "authentication_failed" with no message gives "Premiumize error authentication_failed:
    // (no message)" and -1.
    kdra_msgf(msg, msg_cap, "Premiumize error%s%s: %s", c[0] ? " " : "", c,
              m[0] ? m : "(no message)");
    return code;
}

int kdra_parse_success(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                       const char *label, char *msg, size_t msg_cap) {
    // The envelope's line is first written into this 512-byte buffer, then prefixed with the
    // label, for example "item/details: Premiumize error: File not found".
    char detail[512];
    detail[0] = '\0';
    int rc = kdra_parse_envelope(text, len, doc_out, root_out, detail, sizeof detail);
    if (rc != 0) kdra_msgf(msg, msg_cap, "%s: %s", label, detail);
    return rc;
}
