// Credentials out of URLs: user information dropped, "apikey" values masked.
// Purely textual; nothing of a parameter is appended before it is judged, so
// even a result cut short by lack of memory never shows a secret.
#include "kdra_redact.h"

#include <cstring>

#include "kdra_util.h"

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Compares ASCII letters without regard to case, whatever the host's locale.
bool starts_with_nocase(const char *s, const char *lower_prefix) {
    for (; *lower_prefix; ++s, ++lower_prefix)
        if (ascii_lower(*s) != *lower_prefix)
            return false;
    return true;
}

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
    if (kdra_buf_add(out, url, static_cast<size_t>(auth - url)))
        *ok = false;
    const char *at = nullptr;
    for (const char *p = auth; p < auth + auth_len; ++p)
        if (*p == '@')
            at = p;
    return at ? at + 1 : auth;
}

} // namespace

void kdra_redact_into(const char *url, char *out, size_t out_cap) {
    if (out_cap == 0 || !out)
        return;
    out[0] = '\0';
    if (!url)
        return;
    kdra_buf_owner b;
    bool ok = true;
    const char *p = skip_userinfo(url, &b, &ok);
    while (ok) {
        size_t run = std::strcspn(p, "?&");
        if (kdra_buf_add(&b, p, run))
            break;
        p += run;
        if (!*p)
            break;
        if (kdra_buf_add(&b, p, 1))
            break;
        ++p;
        if (starts_with_nocase(p, "apikey=")) {
            if (kdra_buf_adds(&b, "apikey=***"))
                break;
            p += std::strcspn(p, "&#");
        }
    }
    kdra_msgf(out, out_cap, "%s", b.c_str());
}
