// kdra_curl: the kdra transport table on libcurl. See include/kdra/kdra_curl.h
// for the contract a host relies on.
#include "kdra/kdra_curl.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fetch_rules.h"
#include "kdra/kdra_host.h"
#include "text.h"

using kdra_common::pct_decode;
using namespace kdra_curl_detail;

namespace {

// kdra's API root (kdra_base_url); this library does not link libkdra.
constexpr const char *default_api_root = "https://www.premiumize.me/api/";
constexpr const char *default_user_agent = "kdra_curl/1.0.0";
constexpr size_t default_max_answer = 64u * 1024u * 1024u;
constexpr long default_connect_timeout_ms = 10000;
constexpr long default_timeout_ms = 60000;
constexpr long default_max_redirects = 5;
constexpr long default_low_speed_bytes = 1024;
constexpr long default_low_speed_seconds = 30;
// Idle handles kept for reuse; more are closed when returned.
constexpr size_t max_idle_handles = 16;
// Transport error lines stay within what kdra keeps of them.
constexpr size_t max_error_line = 199;

using clock_type = std::chrono::steady_clock;

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easy_deleter {
    void operator()(CURL *h) const { curl_easy_cleanup(h); }
};
using easy_ptr = std::unique_ptr<CURL, easy_deleter>;

struct slist_deleter {
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};
using slist_ptr = std::unique_ptr<curl_slist, slist_deleter>;

// A failed exchange: one line for the library, never holding the URL or key.
struct failure {
    std::string line;
};

// One HTTP request as the transport sends it.
struct request {
    bool post = false;
    std::string url;
    std::string body;
    std::string content_type;
    std::string bearer; // "" : no Authorization header
};

// What one transfer (one hop) brought back.
struct hop_answer {
    long status = 0;
    std::string body;
    std::string location; // raw Location header of the last response
};

bool starts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Header values must not smuggle in further header lines.
bool header_safe(std::string_view v) {
    for (unsigned char ch : v)
        if (ch < 0x20 || ch == 0x7f)
            return false;
    return true;
}

// Takes the first "apikey" parameter out of url's query into key. Returns
// false (url untouched) when there is none, or its value is empty or could
// not travel in a header.
bool take_apikey(std::string &url, std::string &key) {
    const size_t q = url.find('?');
    if (q == std::string::npos)
        return false;
    const size_t frag = url.find('#', q);
    const size_t end = frag == std::string::npos ? url.size() : frag;
    std::string_view query(url.data() + q + 1, end - q - 1);

    std::string kept;
    std::string found;
    bool have = false;
    size_t pos = 0;
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string_view::npos)
            amp = query.size();
        std::string_view param = query.substr(pos, amp - pos);
        if (!have && starts_with(param, "apikey=")) {
            found = pct_decode(param.substr(7));
            have = true;
        } else if (!param.empty()) {
            if (!kept.empty())
                kept += '&';
            kept.append(param);
        }
        pos = amp + 1;
    }
    if (!have || found.empty() || !header_safe(found))
        return false;
    std::string rebuilt = url.substr(0, q);
    if (!kept.empty())
        rebuilt += "?" + kept;
    rebuilt.append(url, end, std::string::npos);
    url = std::move(rebuilt);
    key = std::move(found);
    return true;
}

// kdra hands a torrent upload over as bare text under a multipart content
// type; the service wants it as the file part of a form. A body that is
// already framed with its boundary is sent as it is.
bool frame_multipart(request &r, failure &f) {
    if (!kdra_host_is_upload(r.content_type.c_str(), r.body.data(), r.body.size()))
        return true;
    kdra_host_upload up{};
    const int rc = kdra_host_frame_upload(r.body.data(), r.body.size(), &up);
    if (rc == KDRA_HOST_NO_MEMORY)
        throw std::bad_alloc();
    if (rc != KDRA_HOST_OK) {
        f.line = "no random source for the upload's boundary";
        return false;
    }
    std::unique_ptr<kdra_host_upload, void (*)(kdra_host_upload *)> owner(&up,
                                                                          kdra_host_upload_free);
    r.body.assign(up.body, up.body_len);
    r.content_type = up.content_type;
    return true;
}

struct sink {
    hop_answer *answer;
    size_t limit;
    bool too_large = false;
};

size_t on_body(char *data, size_t size, size_t n, void *user) {
    auto *s = static_cast<sink *>(user);
    const size_t len = size * n;
    if (len > s->limit - s->answer->body.size()) {
        s->too_large = true;
        return 0; // aborts the transfer
    }
    try {
        s->answer->body.append(data, len);
    } catch (...) {
        return 0;
    }
    return len;
}

size_t on_header(char *data, size_t size, size_t n, void *user) {
    auto *a = static_cast<hop_answer *>(user);
    const size_t len = size * n;
    try {
        read_header_line(std::string_view(data, len), a->location);
    } catch (...) {
        return 0;
    }
    return len;
}

char *dup_text(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Sets options on a handle and remembers the first one libcurl refused.
class setter {
  public:
    explicit setter(CURL *h) : h_(h) {}
    template <class T> void operator()(CURLoption opt, T value, const char *name) {
        if (failed_)
            return;
        const CURLcode rc = curl_easy_setopt(h_, opt, value);
        if (rc != CURLE_OK) {
            failed_ = name;
            rc_ = rc;
        }
    }
    bool ok() const { return failed_ == nullptr; }
    std::string line() const {
        return std::string("libcurl refused ") + failed_ + ": " + curl_easy_strerror(rc_);
    }

  private:
    CURL *h_;
    const char *failed_ = nullptr;
    CURLcode rc_ = CURLE_OK;
};
#define SET(s, opt, value) s(opt, value, #opt)

// The host part of a URL without its port, to look for in a line.
std::string_view host_name(std::string_view host) {
    if (!host.empty() && host.front() == '[')
        return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

} // namespace

struct kdra_curl {
    std::string api_root;
    std::string rewrite_to;
    std::string user_agent;
    std::string ca_file;
    std::string proxy;
    bool has_ca_file = false;
    bool has_proxy = false;
    long connect_timeout_ms = default_connect_timeout_ms;
    long timeout_ms = default_timeout_ms;
    size_t max_answer = default_max_answer;
    long max_redirects = default_max_redirects;
    long low_speed_bytes = default_low_speed_bytes;
    long low_speed_seconds = default_low_speed_seconds;
    bool allow_downgrade = false;
    bool bearer = true;
    kdra_io table{};

    std::mutex pool_lock;
    std::vector<easy_ptr> idle; // most recently used last: its connection is warm

    easy_ptr take() {
        {
            std::lock_guard<std::mutex> g(pool_lock);
            if (!idle.empty()) {
                easy_ptr h = std::move(idle.back());
                idle.pop_back();
                return h;
            }
        }
        return easy_ptr(curl_easy_init());
    }

    void give(easy_ptr h) {
        std::lock_guard<std::mutex> g(pool_lock);
        if (h && idle.size() < max_idle_handles)
            idle.push_back(std::move(h));
    }

    // The settings every hop shares; false (with f.line) when libcurl
    // refuses one.
    bool configure_fixed(CURL *h, failure &f) const;

    // One request, redirects included. Returns true and fills status and
    // body, or false with f.line.
    bool exchange(request r, long &status, std::string &body, failure &f);

  private:
    bool perform_hop(easy_ptr &h, const request &r, const hop_limits &limits, hop_answer &a,
                     failure &f);
    std::string error_line(CURLcode rc, const char *errbuf, const request &r) const;
};

bool kdra_curl::configure_fixed(CURL *h, failure &f) const {
    setter set(h);
    SET(set, CURLOPT_NOSIGNAL, 1L);
    SET(set, CURLOPT_PROTOCOLS_STR, "http,https");
    SET(set, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    SET(set, CURLOPT_FOLLOWLOCATION, 0L); // redirects are followed here, hop by hop
    SET(set, CURLOPT_USERAGENT, user_agent.c_str());
    SET(set, CURLOPT_ACCEPT_ENCODING, "");
    SET(set, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    SET(set, CURLOPT_SSL_VERIFYPEER, 1L);
    SET(set, CURLOPT_SSL_VERIFYHOST, 2L);
    if (has_ca_file)
        SET(set, CURLOPT_CAINFO, ca_file.c_str());
    if (has_proxy)
        SET(set, CURLOPT_PROXY, proxy.c_str());
    SET(set, CURLOPT_MAXFILESIZE_LARGE,
        static_cast<curl_off_t>(std::min<uint64_t>(max_answer, INT64_MAX)));
    SET(set, CURLOPT_LOW_SPEED_LIMIT, low_speed_seconds > 0 ? low_speed_bytes : 0L);
    // libcurl counts this window in milliseconds; longer ones would overflow.
    SET(set, CURLOPT_LOW_SPEED_TIME,
        low_speed_bytes > 0 ? std::min(low_speed_seconds, longest_limit_ms / 1000) : 0L);
    SET(set, CURLOPT_WRITEFUNCTION, on_body);
    SET(set, CURLOPT_HEADERFUNCTION, on_header);
    if (!set.ok())
        f.line = set.line();
    return set.ok();
}

bool kdra_curl::perform_hop(easy_ptr &h, const request &r, const hop_limits &limits, hop_answer &a,
                            failure &f) {
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    curl_easy_reset(h.get());

    slist_ptr headers;
    auto add_header = [&](const std::string &line) {
        curl_slist *next = curl_slist_append(headers.get(), line.c_str());
        if (!next)
            throw std::bad_alloc();
        (void)headers.release();
        headers.reset(next);
    };
    if (!r.bearer.empty())
        add_header("Authorization: Bearer " + r.bearer);
    if (r.post) {
        add_header("Content-Type: " + r.content_type);
        add_header("Expect:"); // no 100-continue round trip for uploads
    }

    sink s{&a, max_answer};
    if (!configure_fixed(h.get(), f))
        return false;
    setter set(h.get());
    SET(set, CURLOPT_URL, r.url.c_str());
    SET(set, CURLOPT_ERRORBUFFER, errbuf);
    SET(set, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
    SET(set, CURLOPT_TIMEOUT_MS, limits.total_ms);
    SET(set, CURLOPT_WRITEDATA, &s);
    SET(set, CURLOPT_HEADERDATA, &a);
    if (headers)
        SET(set, CURLOPT_HTTPHEADER, headers.get());
    if (r.post) {
        SET(set, CURLOPT_POST, 1L);
        SET(set, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        SET(set, CURLOPT_POSTFIELDS, r.body.c_str());
    } else {
        SET(set, CURLOPT_HTTPGET, 1L);
    }
    CURLcode rc = CURLE_OK;
    if (set.ok())
        rc = curl_easy_perform(h.get());
    // The handle keeps pointers to these; a handle that cannot forget them
    // is not used again.
    if (curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, nullptr) != CURLE_OK ||
        curl_easy_setopt(h.get(), CURLOPT_ERRORBUFFER, nullptr) != CURLE_OK)
        h.reset();
    if (!set.ok()) {
        f.line = set.line();
        return false;
    }
    if (rc != CURLE_OK) {
        if (s.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            f.line = "answer larger than " + std::to_string(max_answer) + " bytes";
        else
            f.line = error_line(rc, errbuf, r);
        return false;
    }
    if (!h || curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &a.status) != CURLE_OK) {
        f.line = "libcurl reported no HTTP status";
        return false;
    }
    return true;
}

std::string kdra_curl::error_line(CURLcode rc, const char *errbuf, const request &r) const {
    std::string line = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // libcurl's own lines name hosts and ports, not paths; should one ever
    // quote the request, fall back to the generic text.
    const size_t q = r.url.find('?');
    const bool leaks =
        (q != std::string::npos && line.find(r.url.substr(q)) != std::string::npos) ||
        (!r.bearer.empty() && line.find(r.bearer) != std::string::npos) ||
        line.find("apikey") != std::string::npos;
    if (leaks)
        line = curl_easy_strerror(rc);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

bool kdra_curl::exchange(request r, long &status, std::string &body, failure &f) {
    const auto started = clock_type::now();
    const std::string asked_url = r.url;
    // Service requests: key into the header, then the root rewrite.
    if (starts_with(r.url, api_root)) {
        if (bearer)
            take_apikey(r.url, r.bearer);
        if (!rewrite_to.empty())
            r.url = rewrite_to + r.url.substr(api_root.size());
    }
    // Failure lines name the host the request went to, when the library's
    // URL names another one.
    auto fail = [&](std::string line) {
        const std::string_view to = host_of(r.url);
        if (!to.empty() && to != host_of(asked_url) &&
            line.find(host_name(to)) == std::string::npos)
            line = std::string(to) + ": " + line;
        if (line.size() > max_error_line)
            line.resize(max_error_line);
        f.line = std::move(line);
        return false;
    };
    if (scheme_of(r.url) == scheme::other)
        return fail("only http and https URLs are fetched");
    if (r.post && !frame_multipart(r, f))
        return fail(f.line);

    easy_ptr h = take();
    if (!h)
        return fail("cannot start a libcurl handle");
    // Milliseconds left before the request's deadline; negative: none.
    auto remaining = [&]() -> long {
        if (timeout_ms == 0)
            return -1;
        const long spent = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - started)
                .count());
        return std::max(timeout_ms - spent, 0L);
    };
    for (long hops = 0;; ++hops) {
        const long left = remaining();
        if (left == 0)
            break;
        hop_answer a;
        if (!perform_hop(h, r, limits_for_hop(connect_timeout_ms, left), a, f)) {
            give(std::move(h));
            if (remaining() == 0)
                break;
            return fail(f.line);
        }
        // The Location resolved against this hop's URL, by libcurl.
        std::string target;
        char *next = nullptr;
        if (is_redirect(a.status) && !a.location.empty() &&
            curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &next) == CURLE_OK && next)
            target = next;
        const redirect_verdict v =
            judge_redirect(a.status, a.location, r.url, target, allow_downgrade);
        if (v == redirect_verdict::magnet) {
            status = a.status;
            body = std::move(a.location);
            give(std::move(h));
            return true;
        }
        if (v == redirect_verdict::answer || max_redirects == 0) {
            status = a.status;
            body = std::move(a.body);
            give(std::move(h));
            return true;
        }
        give(std::move(h));
        if (v == redirect_verdict::bad_scheme)
            return fail("redirect to a URL that is not http or https");
        if (v == redirect_verdict::downgrade)
            return fail("redirect from https to http refused");
        if (hops >= max_redirects)
            return fail("more than " + std::to_string(max_redirects) + " redirects");
        r.url = std::move(target);
        // The key goes to the first host only.
        r.bearer.clear();
        if (a.status == 303 || (r.post && (a.status == 301 || a.status == 302))) {
            r.post = false;
            r.body.clear();
            r.content_type.clear();
        }
        h = take();
        if (!h)
            return fail("cannot start a libcurl handle");
    }
    return fail("timed out after " + std::to_string(timeout_ms) +
                " ms (the whole request, redirects included)");
}

namespace {

kdra_curl *self(void *ctx) {
    return static_cast<kdra_curl *>(ctx);
}

// GET and POST alike: the exchange, then the answer (or the failure line)
// handed over as malloc'd text.
int fetch(void *ctx, bool post, const char *url, const char *body, const char *content_type,
          char **answer, int32_t *status, char **error) {
    try {
        if (!ctx || !url) {
            if (error)
                *error = dup_text("no URL");
            return -1;
        }
        request r;
        r.post = post;
        r.url = url;
        if (post) {
            r.body = body ? body : "";
            r.content_type = content_type ? content_type : "application/x-www-form-urlencoded";
        }
        long st = 0;
        std::string text;
        failure f;
        if (!self(ctx)->exchange(std::move(r), st, text, f)) {
            if (error)
                *error = dup_text(f.line);
            return -1;
        }
        // NUL bytes would cut the text short; a torrent travels as its magnet.
        char *copy = nullptr;
        if (kdra_host_answer_text(text.data(), text.size(), &copy) != KDRA_HOST_OK) {
            if (error)
                *error = dup_text("out of memory");
            return -1;
        }
        if (answer)
            *answer = copy;
        else
            std::free(copy);
        if (status)
            *status = static_cast<int32_t>(st);
        return 0;
    } catch (...) {
        if (error && !*error)
            *error = dup_text("out of memory");
        return -1;
    }
}

int curl_get(void *ctx, const char *url, char **answer, int32_t *status, char **error) {
    return fetch(ctx, false, url, nullptr, nullptr, answer, status, error);
}

int curl_post(void *ctx, const char *url, const char *body, const char *content_type, char **answer,
              int32_t *status, char **error) {
    return fetch(ctx, true, url, body, content_type, answer, status, error);
}

void curl_free(void *, char *text) {
    std::free(text);
}

// Why the options cannot make a context, or nullptr.
const char *refusal(const kdra_curl_options &o) {
    if (o.connect_timeout_ms < 0)
        return "connect_timeout_ms is negative";
    if (o.timeout_ms < 0)
        return "timeout_ms is negative";
    if (o.max_redirects < 0)
        return "max_redirects is negative";
    if (o.low_speed_bytes < 0)
        return "low_speed_bytes is negative";
    if (o.low_speed_seconds < 0)
        return "low_speed_seconds is negative";
    if (o.rewrite_to && *o.rewrite_to && scheme_of(o.rewrite_to) == scheme::other)
        return "rewrite_to is not an http or https URL";
    return nullptr;
}

void tell(char *error, size_t cap, std::string_view line) {
    if (error && cap)
        std::snprintf(error, cap, "%.*s", static_cast<int>(line.size()), line.data());
}

} // namespace

extern "C" {

KDRA_CURL_API void kdra_curl_options_init(kdra_curl_options *opts) {
    if (!opts)
        return;
    std::memset(opts, 0, sizeof *opts);
    opts->connect_timeout_ms = default_connect_timeout_ms;
    opts->timeout_ms = default_timeout_ms;
    opts->max_answer_bytes = default_max_answer;
    opts->max_redirects = default_max_redirects;
    opts->bearer_auth = 1;
    opts->low_speed_bytes = default_low_speed_bytes;
    opts->low_speed_seconds = default_low_speed_seconds;
}

KDRA_CURL_API kdra_curl *kdra_curl_create_checked(const kdra_curl_options *opts, char *error,
                                                  size_t error_cap) {
    tell(error, error_cap, "");
    try {
        kdra_curl_options o;
        kdra_curl_options_init(&o);
        if (opts)
            o = *opts;
        if (const char *why = refusal(o)) {
            tell(error, error_cap, why);
            return nullptr;
        }
        global_init();
        auto c = std::make_unique<kdra_curl>();
        c->api_root = o.api_root && *o.api_root ? o.api_root : default_api_root;
        c->rewrite_to = o.rewrite_to ? o.rewrite_to : "";
        c->user_agent = o.user_agent ? o.user_agent : default_user_agent;
        c->has_ca_file = o.ca_file != nullptr;
        c->ca_file = o.ca_file ? o.ca_file : "";
        c->has_proxy = o.proxy != nullptr;
        c->proxy = o.proxy ? o.proxy : "";
        c->connect_timeout_ms = o.connect_timeout_ms;
        c->timeout_ms = o.timeout_ms;
        c->max_answer = o.max_answer_bytes ? o.max_answer_bytes : default_max_answer;
        c->max_redirects = o.max_redirects;
        c->low_speed_bytes = o.low_speed_bytes;
        c->low_speed_seconds = o.low_speed_seconds;
        c->allow_downgrade = o.allow_https_downgrade != 0;
        c->bearer = o.bearer_auth != 0;
        // Fail now rather than on the first request when libcurl cannot start
        // or lacks a setting the transport relies on.
        easy_ptr probe(curl_easy_init());
        if (!probe) {
            tell(error, error_cap, "cannot start a libcurl handle");
            return nullptr;
        }
        failure f;
        if (!c->configure_fixed(probe.get(), f)) {
            tell(error, error_cap, f.line);
            return nullptr;
        }
        c->idle.push_back(std::move(probe));
        c->table.ctx = c.get();
        c->table.get = curl_get;
        c->table.post = curl_post;
        c->table.free = curl_free;
        return c.release();
    } catch (...) {
        tell(error, error_cap, "out of memory");
        return nullptr;
    }
}

KDRA_CURL_API kdra_curl *kdra_curl_create(const kdra_curl_options *opts) {
    return kdra_curl_create_checked(opts, nullptr, 0);
}

KDRA_CURL_API const kdra_io *kdra_curl_io(kdra_curl *ctx) {
    return ctx ? &ctx->table : nullptr;
}

KDRA_CURL_API void kdra_curl_destroy(kdra_curl *ctx) {
    delete ctx;
}

} // extern "C"
