// Credentials out of URLs: user information dropped, "apikey" values masked.
// Purely textual; nothing of a parameter is appended before it is judged, so
// even a result cut short by lack of memory never shows a secret.
#include "base/redact.h"

#include <cstring>

#include "base/buf.h"
#include "base/result.h"
#include "base/text.h"

namespace {

bool ascii_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool scheme_char(char c) {
    return ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where processing starts after the scheme and user information; appends
// the scheme and "://" to out when url opens an authority.
const char *skip_userinfo(const char *url, kdra_buf *out, bool *ok) {
    const char *sep = std::strstr(url, "://");
    if (!sep || sep == url || !ascii_alpha(url[0]))
        return url;
    for (const char *p = url + 1; p < sep; ++p)
        if (!scheme_char(*p))
            return url;
    const char *auth = sep + 3;
    size_t auth_len = std::strcspn(auth, "/?#");
    if (!kdra_buf_add(out, url, static_cast<size_t>(auth - url)))
        *ok = false;
    const char *at = nullptr;
    for (const char *p = auth; p < auth + auth_len; ++p)
        if (*p == '@')
            at = p;
    return at ? at + 1 : auth;
}

// Appends url to b with its user information dropped and every "apikey"
// value masked. False when memory ran short; nothing of a parameter is
// appended before it is judged, so even a partial text shows no secret.
bool redact(const char *url, kdra_buf *b) {
    bool ok = true;
    const char *p = skip_userinfo(url, b, &ok);
    while (ok) {
        size_t run = std::strcspn(p, "?&");
        if (!kdra_buf_add(b, p, run))
            return false;
        p += run;
        if (!*p)
            return true;
        if (!kdra_buf_add(b, p, 1))
            return false;
        ++p;
        if (kdra_starts_with_nocase(p, "apikey=")) {
            if (!kdra_buf_adds(b, "apikey=***"))
                return false;
            p += std::strcspn(p, "&#");
        }
    }
    return false;
}

// Appends one blank-free word with its credentials masked: a URL anywhere in
// it loses its user information and "apikey" values, and a word that is
// itself an "apikey=" parameter loses its value.
bool add_masked_word(kdra_buf *out, const char *word, size_t n) {
    kdra_cstr w(kdra_strndup(word, n));
    if (!w)
        return false;
    const char *text = w.get();
    const char *sep = std::strstr(text, "://");
    const char *url = sep;
    while (url && url > text && scheme_char(url[-1]))
        --url;
    if (url && url < sep) {
        if (!kdra_buf_add(out, text, static_cast<size_t>(url - text)))
            return false;
        text = url;
    }
    // A bare parameter is masked as if it followed a "?", which is then dropped.
    bool bare_param = kdra_starts_with_nocase(text, "apikey=");
    kdra_buf_owner probe;
    if (bare_param && (!kdra_buf_add(&probe, "?", 1) || !kdra_buf_adds(&probe, text)))
        return false;
    kdra_buf_owner masked;
    if (!redact(bare_param ? probe.c_str() : text, &masked.b))
        return false;
    return kdra_buf_adds(out, masked.c_str() + (bare_param ? 1 : 0));
}

} // namespace

void kdra_redact_into(const char *url, char *out, size_t out_cap) {
    if (out_cap == 0 || !out)
        return;
    out[0] = '\0';
    if (!url)
        return;
    kdra_buf_owner b;
    redact(url, &b.b); // on failure the text so far still shows no secret
    kdra_msgf(out, out_cap, "%s", b.c_str());
}

void kdra_redact_text(const char *text, char *out, size_t out_cap) {
    if (out_cap == 0 || !out)
        return;
    out[0] = '\0';
    if (!text)
        return;
    kdra_buf_owner b;
    for (const char *p = text; *p;) {
        size_t blanks = std::strspn(p, " \t");
        size_t n = std::strcspn(p + blanks, " \t");
        if (!kdra_buf_add(&b, p, blanks) || !add_masked_word(&b, p + blanks, n)) {
            // Said instead of a text that could not be masked for lack of memory.
            kdra_msgf(out, out_cap, "%s", kdra_msg_transport_failure);
            return;
        }
        p += blanks + n;
    }
    kdra_msgf(out, out_cap, "%s", b.c_str());
}

void kdra_scrub(char *text, const char *key) {
    if (!text || !key)
        return;
    size_t klen = std::strlen(key);
    if (klen <= 3)
        return;
    for (char *p = std::strstr(text, key); p; p = std::strstr(p + klen, key))
        std::memset(p, '*', klen);
}
