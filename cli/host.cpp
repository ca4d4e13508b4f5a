/*
 * Sits between the command and the loaded library. It turns a fake-transport script into rules and
 * installs them, or it creates and selects the curl transport. Each operation then runs through a
 * session. A session holds the settings text handed to every export, plus a key_mask built from
 * every printed form of the secrets. collect() reads the result JSON or the error text right after
 * each call and scrubs it. The show functions scrub again after visible(), so escaping cannot
 * bring a secret back into view.
 */
#include "host.h"

#include <algorithm>
#include <cstring>

#include "json.h"
#include "visible.h"

#ifdef KDRA_CLI_HAVE_CURL
#include "kdra/kdra_curl.h"
#endif

namespace kdra_cli {

// Library codes -1 to -9 map to 1 to 9 and zero is success; any other value, positive or below -9,
// collapses to 5.
int exit_status(int32_t code) {
    if (code == 0)
        return 0;
    if (code < 0 && code >= -9)
        return -code;
    return 5;
}

namespace {

// A url without "://" is appended to the root as is, with no slash added, so the root must already
// end where the path begins.
std::string resolve_url(const std::string &url, const std::string &api_root) {
    return url.find("://") == std::string::npos ? api_root + url : url;
}

} // namespace

bool parse_script(std::string_view text, const std::string &api_root, std::vector<fake_rule> &rules,
                  std::string &error) {
    json_doc doc = json_parse(text);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    // When the root is an object its "rules" member is the list; any other root is taken as the
    // list itself. The array test below covers both cases.
    yyjson_val *list = yyjson_is_obj(root) ? yyjson_obj_get(root, "rules") : root;
    if (!yyjson_is_arr(list)) {
        error = "the script is not a JSON array of rules, nor an object with \"rules\"";
        return false;
    }
    size_t i, n;
    yyjson_val *item;
    yyjson_arr_foreach(list, i, n, item) {
        // Rules are numbered from 1 in messages. The first bad rule stops the parse, and the rules
        // pushed before it stay in `rules`.
        std::string where = "rule " + std::to_string(i + 1);
        fake_rule rule;
        auto method = json_str(item, "method");
        auto url = json_str(item, "url");
        if (!method || (*method != "GET" && *method != "POST")) {
            error = where + ": \"method\" must be \"GET\" or \"POST\"";
            return false;
        }
        if (!url || url->empty()) {
            error = where + ": \"url\" is missing";
            return false;
        }
        rule.method = *method;
        rule.url = resolve_url(*url, api_root);
        // A "fail" member makes the rule a transport failure, and "status" and "body" are then
        // ignored. true gives no error text; a string becomes the error text.
        if (yyjson_val *fail = yyjson_obj_get(item, "fail")) {
            if (yyjson_is_str(fail))
                rule.error = yyjson_get_str(fail);
            else if (!yyjson_is_true(fail)) {
                error = where + ": \"fail\" must be true or an error text";
                return false;
            }
            rule.fail = true;
        } else {
            // A missing status keeps fake_rule's default of 200.
            if (yyjson_val *status = yyjson_obj_get(item, "status")) {
                if (!yyjson_is_int(status)) {
                    error = where + ": \"status\" must be an integer";
                    return false;
                }
                rule.status = static_cast<int32_t>(yyjson_get_sint(status));
            }
            yyjson_val *body = yyjson_obj_get(item, "body");
            // A string body is sent as its text; any other JSON value is re-serialized as compact
            // JSON, and a missing body stays empty.
            if (yyjson_is_str(body))
                rule.body.assign(yyjson_get_str(body), yyjson_get_len(body));
            else if (body)
                rule.body = json_write(body);
        }
        rules.push_back(std::move(rule));
    }
    return true;
}

bool install_fake(const api &fn, const std::vector<fake_rule> &rules, std::string &error) {
    // Resetting first keeps rules from an earlier install from lingering. A refused rule stops the
    // loop before the fake is selected, and the URL in the message goes through kdra_redact.
    fn.kdra_fake_reset();
    for (const fake_rule &rule : rules) {
        int32_t rc = rule.fail ? fn.kdra_fake_fail(rule.method.c_str(), rule.url.c_str(),
                                                   rule.error ? rule.error->c_str() : nullptr)
                               : fn.kdra_fake_set(rule.method.c_str(), rule.url.c_str(),
                                                  rule.status, rule.body.c_str());
        if (rc != 0) {
            error = "the fake transport refused the rule for " + rule.method + " " +
                    fn.kdra_redact(rule.url.c_str());
            return false;
        }
    }
    int32_t rc = fn.kdra_use_fake();
    if (rc != 0) {
        error = "cannot select the fake transport";
        return false;
    }
    return true;
}

// Without the curl build no context is ever created, so the deleter has nothing to destroy.
void curl_destroy::operator()(kdra_curl *ctx) const {
#ifdef KDRA_CLI_HAVE_CURL
    kdra_curl_destroy(ctx);
#else
    (void)ctx;
#endif
}

curl_context install_curl(const api &fn, const std::optional<std::string> &api_root,
                          std::string &error) {
#ifdef KDRA_CLI_HAVE_CURL
    kdra_curl_options opts;
    kdra_curl_options_init(&opts);
    // The library's own base URL is the root the transport matches. With an --api-root, requests
    // under it are rewritten to that root, normalised to end in "/". opts holds pointers into
    // service_root and target, so both stay in scope across kdra_curl_create.
    std::string service_root = fn.kdra_base_url();
    std::string target;
    opts.api_root = service_root.c_str();
    if (api_root) {
        target = *api_root;
        if (target.empty() || target.back() != '/')
            target += '/';
        opts.rewrite_to = target.c_str();
    }
    curl_context ctx(kdra_curl_create(&opts));
    if (!ctx) {
        error = "cannot start the HTTP transport";
        return nullptr;
    }
    // When the library refuses the transport, returning null destroys the new context through
    // curl_destroy.
    if (fn.kdra_set_io(kdra_curl_io(ctx.get())) != 0) {
        error = "the library refused the HTTP transport";
        return nullptr;
    }
    return ctx;
#else
    (void)fn;
    (void)api_root;
    error = "this kdra was built without the HTTP transport; use --transport fake";
    return nullptr;
#endif
}

namespace {

// The key with the hex digits of its percent escapes in lower case.
std::string lower_hex(std::string text) {
    // Only the two characters after each "%" are lowered, so "%2F" becomes "%2f" while letters
    // elsewhere keep their case.
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '%')
            for (size_t k = i + 1; k <= i + 2 && k < text.size(); ++k)
                if (text[k] >= 'A' && text[k] <= 'F')
                    text[k] = static_cast<char>(text[k] - 'A' + 'a');
    return text;
}

// Every form a secret takes in what the command prints: as it is, percent-
// encoded (either case of hex), inside a JSON string, made visible. The
// mask leaves secrets of up to 3 characters alone, as the library does.
std::vector<std::string> printed_forms(const std::vector<std::string> &secrets) {
    std::vector<std::string> forms;
    for (const std::string &s : secrets) {
        // Secrets of three bytes or fewer are skipped. For longer ones, the JSON-quoted form loses
        // its surrounding quotes so that it matches inside a larger JSON text.
        if (s.size() <= 3)
            continue;
        std::string quoted = json_quote(s);
        for (std::string form :
             {s, lower_hex(kdra_common::pct_encode(s)), quoted.substr(1, quoted.size() - 2),
              visible(s), visible_json(s)}) {
            // A form equal to one already collected, as when escaping leaves a key unchanged, is
            // kept only once.
            if (std::find(forms.begin(), forms.end(), form) == forms.end())
                forms.push_back(std::move(form));
        }
    }
    return forms;
}

} // namespace

// The mask is built once here from the secrets; the secrets vector itself is not stored.
session::session(const api &fn, std::string settings, std::vector<std::string> secrets)
    : fn_(fn), settings_(std::move(settings)), mask_(printed_forms(secrets)) {}

std::string session::settings_for_key(std::string_view key) {
    return kdra_common::settings_for_key(key);
}

std::vector<std::string> session::secrets_of(std::string_view settings) {
    return kdra_common::settings_secrets(settings);
}

std::string session::scrub(std::string text) const {
    return mask_.apply(std::move(text));
}

std::string session::show(std::string_view text) const {
    // Scrubbing before visible() catches a secret in its raw form. Scrubbing after it catches a
    // secret that only appears in the escaped form that visible() produces.
    return scrub(visible(scrub(std::string(text))));
}

std::string session::show_lines(std::string_view text) const {
    std::string out;
    // Splits on line feeds and shows each line on its own, so the line feeds survive instead of
    // being escaped. "a\n" stays "a\n", "a" gets no line feed added, and empty text gives an empty
    // result.
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        out += show(text.substr(start, end - start));
        if (end < text.size())
            out += '\n';
        start = end + 1;
    }
    return out;
}

std::string session::show_json(std::string_view text) const {
    return scrub(visible_json(scrub(std::string(text))));
}

// A string ID counts only when it holds something other than blanks. An integer or boolean ID
// counts too. Any other type, or settings that do not parse, count as no ID.
bool session::carries_id(std::string_view settings) {
    json_doc doc = json_parse(settings);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    yyjson_val *id = yyjson_is_obj(root) ? yyjson_obj_get(root, "ID") : nullptr;
    if (yyjson_is_str(id)) {
        std::string_view s(yyjson_get_str(id), yyjson_get_len(id));
        return s.find_first_not_of(" \t\r\n") != std::string_view::npos;
    }
    return yyjson_is_int(id) || yyjson_is_bool(id);
}

// The result JSON is read only on success and the error text only on failure, each right after the
// operation's call.
outcome session::collect(int32_t code) const {
    outcome o;
    o.code = code;
    o.text = scrub(code == 0 ? fn_.kdra_result_json() : fn_.kdra_last_error());
    return o;
}

// No output buffer: the flat exports then keep the whole answer for
// kdra_result_json, however long it is.
outcome session::validate() const {
    return collect(fn_.kdra_validate(settings_.c_str(), nullptr, 0));
}

outcome session::list(const std::string &folder) const {
    return collect(fn_.kdra_list(settings_.c_str(), folder.c_str(), nullptr, 0));
}

outcome session::stream(const std::string &entry) const {
    return collect(fn_.kdra_stream_url(settings_.c_str(), entry.c_str(), nullptr, 0));
}

outcome session::download(const std::string &request) const {
    // Writes are enabled only around the download call and are disabled again once its answer has
    // been collected.
    fn_.kdra_allow_writes(1);
    outcome o = collect(fn_.kdra_download(settings_.c_str(), request.c_str(), nullptr, 0));
    fn_.kdra_allow_writes(0);
    return o;
}

} // namespace kdra_cli
