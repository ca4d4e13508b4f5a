/*
 * Collects secret strings from a JSON settings object and hides them in text. settings_secrets
 * yields the APIKey and ClientSecret values, key_mask keeps each one together with its
 * percent-encoded form, and apply overwrites every occurrence of them with asterisks.
 */
#include "key_mask.h"

#include <yyjson.h>

#include <memory>

#include "text.h"

namespace kdra_common {

std::string settings_for_key(std::string_view key) {
    return "{\"APIKey\":" + json_quote(key) + "}";
}

std::vector<std::string> settings_secrets(std::string_view settings) {
    std::vector<std::string> out;
    // Malformed JSON leaves a null document; its root is then null, no key is found and the result
    // is empty.
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(settings.data(), settings.size(), 0), &yyjson_doc_free);
    yyjson_val *root = yyjson_doc_get_root(doc.get());
    for (const char *key : {"APIKey", "ClientSecret"}) {
        yyjson_val *v = yyjson_is_obj(root) ? yyjson_obj_get(root, key) : nullptr;
        if (yyjson_is_str(v)) {
            std::string s(yyjson_get_str(v), yyjson_get_len(v));
            // Surrounding spaces, tabs and line breaks are trimmed, and a value that is empty or
            // all whitespace adds nothing.
            size_t b = s.find_first_not_of(" \t\r\n");
            size_t e = s.find_last_not_of(" \t\r\n");
            if (b != std::string::npos)
                out.push_back(s.substr(b, e - b + 1));
        } else if (yyjson_is_int(v)) {
            out.push_back(std::to_string(yyjson_get_sint(v)));
        }
    }
    return out;
}

key_mask::key_mask(std::vector<std::string> secrets) {
    for (std::string &s : secrets) {
        // Secrets of three characters or fewer are dropped.
        if (s.size() <= 3)
            continue;
        std::string encoded = pct_encode(s);
        if (encoded != s)
            secrets_.push_back(std::move(encoded));
        secrets_.push_back(std::move(s));
    }
}

std::string key_mask::apply(std::string text) const {
    for (const std::string &secret : secrets_) {
        // Each match becomes the same number of asterisks, so the length is unchanged and the
        // search resumes just past it; with the secret "abcd", "xabcdabcd" turns into "x********".
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + secret.size()))
            text.replace(at, secret.size(), secret.size(), '*');
    }
    return text;
}

} // namespace kdra_common
