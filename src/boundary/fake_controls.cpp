// The fake transport's exported controls. A URL argument without a scheme is
// taken relative to the library's API root, as the requests the library makes
// are; a URL with one ("https://...", "magnet:?...") is used exactly as given.
#include <cctype>
#include <cstring>

#include "base/buf.h"
#include "base/result.h"
#include "base/text.h"
#include "kdra/kdra.h"
#include "service/endpoints.h"
#include "wire/fake.h"

namespace {

// True when url opens with a scheme: a letter, then letters, digits, "+",
// "-" or ".", then ":". A relative path ("account/info?a=b:c") has a "/" or
// "?" first.
bool has_scheme(const char *url) {
    if (!std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    const char *p = url + 1;
    while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '+' || *p == '-' || *p == '.')
        ++p;
    return *p == ':';
}

// The copy most recently handed out by kdra_fake_last_body/_last_url on this
// thread; freed when the thread ends.
thread_local kdra_cstr t_handed_out;

// A control's URL argument as the rules hold it: the argument itself, or the
// API root joined with a relative one. NULL stays NULL.
class rule_url {
  public:
    explicit rule_url(const char *url) {
        if (!url || has_scheme(url)) {
            url_ = url;
            return;
        }
        if (kdra_buf_adds(&joined_, kdra_api_root) && kdra_buf_adds(&joined_, url))
            url_ = joined_.b.str;
        else
            short_of_memory_ = true;
    }
    const char *get() const { return url_; }
    bool short_of_memory() const { return short_of_memory_; }

  private:
    kdra_buf_owner joined_;
    const char *url_ = nullptr;
    bool short_of_memory_ = false;
};

int32_t script(const char *method, const char *url, int32_t status, const char *answer,
               const char *fail_text) {
    rule_url full(url);
    if (full.short_of_memory())
        return KDRA_E_BUFFER;
    return kdra_fake_script(method, full.get(), status, answer, fail_text);
}

} // namespace

extern "C" {

KDRA_API void kdra_fake_reset(void) {
    kdra_fake_clear();
}

KDRA_API int32_t kdra_fake_set(const char *method, const char *url, int32_t status,
                               const char *body) {
    return script(method, url, status, body ? body : "", nullptr);
}

KDRA_API int32_t kdra_fake_fail(const char *method, const char *url, const char *error) {
    return script(method, url, 0, nullptr, error ? error : "connection refused");
}

KDRA_API int32_t kdra_fake_calls(const char *method, const char *url) {
    rule_url full(url);
    if (full.short_of_memory())
        return 0;
    return kdra_fake_hits(method, full.get());
}

KDRA_API const char *kdra_fake_last_body(const char *url) {
    // url may be this thread's previous t_handed_out text: it is read before
    // that text is released.
    char *copy = nullptr;
    if (url) {
        rule_url full(url);
        if (!full.short_of_memory())
            copy = kdra_fake_body_copy(full.get());
    }
    t_handed_out.reset(copy);
    return copy ? copy : "";
}

KDRA_API const char *kdra_fake_last_url(void) {
    char *copy = kdra_fake_last_url_copy();
    t_handed_out.reset(copy);
    return copy ? copy : "";
}

} // extern "C"
