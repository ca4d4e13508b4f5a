// kdra_curl: the kdra transport table on libcurl. See include/kdra/kdra_curl.h
// for the contract a host relies on.
#include "kdra/kdra_curl.h"

#include <curl/curl.h>
#include <strings.h>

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

#include "kdra_torrent.h"
#include "text.h"

using kdra_common::pct_decode;
using kdra_common::pct_encode;
using kdra_curl_detail::torrent_to_magnet;

namespace {

// kdra's API root (kdra_base_url); this library does not link libkdra.
constexpr const char *default_api_root = "https://www.premiumize.me/api/";
constexpr const char *default_user_agent = "kdra_curl/1.0.0";
constexpr size_t default_max_answer = 64u * 1024u * 1024u;
// Idle handles kept for reuse; more are closed when returned.
constexpr size_t max_idle_handles = 16;
// Transport error lines stay within what kdra keeps of them.
constexpr size_t max_error_line = 199;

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

// The boundary named in a multipart/form-data content type, or "".
std::string multipart_boundary(std::string_view ctype) {
    if (!starts_with(ctype, "multipart/form-data"))
        return "";
    const size_t b = ctype.find("boundary=");
    if (b == std::string_view::npos)
        return "";
    std::string_view v = ctype.substr(b + 9);
    const size_t semi = v.find(';');
    if (semi != std::string_view::npos)
        v = v.substr(0, semi);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// kdra hands a torrent upload over as bare text under a multipart content
// type; the service wants it as the file part of a form. A body that is
// already framed with its boundary is sent as it is.
void frame_multipart(request &r) {
    std::string boundary = multipart_boundary(r.content_type);
    if (boundary.empty() || starts_with(r.body, "--" + boundary + "\r\n"))
        return;
    // The boundary must not occur inside the part.
    std::string chosen = boundary;
    for (unsigned n = 0; r.body.find("--" + chosen) != std::string::npos; ++n)
        chosen = boundary + "x" + std::to_string(n);
    std::string framed;
    framed.reserve(r.body.size() + 256);
    framed += "--" + chosen + "\r\n";
    framed += "Content-Disposition: form-data; name=\"file\"; filename=\"upload.torrent\"\r\n";
    framed += "Content-Type: application/x-bittorrent\r\n\r\n";
    framed += r.body;
    framed += "\r\n--" + chosen + "--\r\n";
    r.body = std::move(framed);
    r.content_type = "multipart/form-data; boundary=" + chosen;
}

bool is_redirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string trim(std::string_view s) {
    size_t a = 0;
    size_t b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n'))
        --b;
    return std::string(s.substr(a, b - a));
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
    std::string_view line(data, len);
    try {
        if (starts_with(line, "HTTP/")) {
            a->location.clear(); // a new response (after 100 Continue, say)
        } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
            a->location = trim(line.substr(9));
        }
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

} // namespace

struct kdra_curl {
    std::string api_root;
    std::string rewrite_to;
    std::string user_agent;
    std::string ca_file;
    std::string proxy;
    bool has_ca_file = false;
    bool has_proxy = false;
    long connect_timeout_ms = 10000;
    long timeout_ms = 60000;
    size_t max_answer = default_max_answer;
    long max_redirects = 5;
    bool bearer = true;
    kdra_io table{};

    std::mutex pool_lock;
    std::vector<easy_ptr> idle; // most recently used last: its connection is warm

    ~kdra_curl() = default;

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
        if (idle.size() < max_idle_handles)
            idle.push_back(std::move(h));
    }

    // One request, redirects included. Returns 0 and fills status and body,
    // or non-zero with f.line.
    int exchange(request r, long &status, std::string &body, failure &f);

  private:
    bool perform_hop(CURL *h, const request &r, hop_answer &a, failure &f);
    std::string error_line(CURLcode rc, const char *errbuf, const request &r,
                           const std::string &original_url) const;
};

bool kdra_curl::perform_hop(CURL *h, const request &r, hop_answer &a, failure &f) {
    char errbuf[CURL_ERROR_SIZE];
    errbuf[0] = '\0';
    curl_easy_reset(h);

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
    curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (has_ca_file)
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    if (has_proxy)
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_answer));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &a);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (r.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    const CURLcode rc = curl_easy_perform(h);
    // The handle keeps pointers to these; clear them before they go.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        if (s.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            f.line = "answer larger than " + std::to_string(max_answer) + " bytes";
        else
            f.line = error_line(rc, errbuf, r, r.url);
        return false;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &a.status);
    return true;
}

std::string kdra_curl::error_line(CURLcode rc, const char *errbuf, const request &r,
                                  const std::string &url) const {
    std::string line = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // libcurl's own lines name hosts and ports, not paths; should one ever
    // quote the request, fall back to the generic text.
    const size_t q = url.find('?');
    const bool leaks = (q != std::string::npos && line.find(url.substr(q)) != std::string::npos) ||
                       (!r.bearer.empty() && line.find(r.bearer) != std::string::npos) ||
                       line.find("apikey") != std::string::npos;
    if (leaks)
        line = curl_easy_strerror(rc);
    if (line.size() > max_error_line)
        line.resize(max_error_line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

int kdra_curl::exchange(request r, long &status, std::string &body, failure &f) {
    // Service requests: key into the header, then the root rewrite.
    if (starts_with(r.url, api_root)) {
        if (bearer)
            take_apikey(r.url, r.bearer);
        if (!rewrite_to.empty())
            r.url = rewrite_to + r.url.substr(api_root.size());
    }
    if (r.post)
        frame_multipart(r);

    easy_ptr h = take();
    if (!h) {
        f.line = "cannot start a libcurl handle";
        return -1;
    }
    for (long hops = 0;; ++hops) {
        hop_answer a;
        if (!perform_hop(h.get(), r, a, f)) {
            give(std::move(h));
            return -1;
        }
        if (is_redirect(a.status) && !a.location.empty()) {
            // A link that redirects to a magnet link: the magnet is the answer.
            if (starts_with(a.location, "magnet:?")) {
                status = a.status;
                body = std::move(a.location);
                give(std::move(h));
                return 0;
            }
            if (hops >= max_redirects) {
                f.line = "more than " + std::to_string(max_redirects) + " redirects";
                give(std::move(h));
                return -1;
            }
            char *next = nullptr;
            curl_easy_getinfo(h.get(), CURLINFO_REDIRECT_URL, &next);
            if (next) {
                r.url = next;
                // The key goes to the first host only.
                r.bearer.clear();
                if (a.status == 303 || (r.post && (a.status == 301 || a.status == 302))) {
                    r.post = false;
                    r.body.clear();
                    r.content_type.clear();
                }
                continue;
            }
        }
        status = a.status;
        body = std::move(a.body);
        give(std::move(h));
        return 0;
    }
}

namespace {

// Hands the answer (or the failure line) over as malloc'd text.
int deliver(int rc, long status, const std::string &body, const failure &f, char **answer,
            int32_t *status_out, char **error) {
    if (rc != 0) {
        if (error)
            *error = dup_text(f.line);
        return rc;
    }
    std::string_view text = body;
    std::string magnet;
    // NUL bytes would cut the text short; a torrent travels as its magnet.
    if (text.find('\0') != std::string_view::npos && torrent_to_magnet(text, magnet))
        text = magnet;
    char *copy = dup_text(text);
    if (!copy) {
        if (error)
            *error = dup_text("out of memory");
        return -1;
    }
    if (answer) {
        *answer = copy;
    } else {
        std::free(copy);
    }
    if (status_out)
        *status_out = static_cast<int32_t>(status);
    return 0;
}

kdra_curl *self(void *ctx) {
    return static_cast<kdra_curl *>(ctx);
}

int curl_get(void *ctx, const char *url, char **answer, int32_t *status, char **error) {
    try {
        if (!ctx || !url) {
            if (error)
                *error = dup_text("no URL");
            return -1;
        }
        request r;
        r.url = url;
        long st = 0;
        std::string body;
        failure f;
        int rc = self(ctx)->exchange(std::move(r), st, body, f);
        return deliver(rc, st, body, f, answer, status, error);
    } catch (...) {
        if (error && !*error)
            *error = dup_text("out of memory");
        return -1;
    }
}

int curl_post(void *ctx, const char *url, const char *body, const char *content_type, char **answer,
              int32_t *status, char **error) {
    try {
        if (!ctx || !url) {
            if (error)
                *error = dup_text("no URL");
            return -1;
        }
        request r;
        r.post = true;
        r.url = url;
        r.body = body ? body : "";
        r.content_type = content_type ? content_type : "application/x-www-form-urlencoded";
        long st = 0;
        std::string text;
        failure f;
        int rc = self(ctx)->exchange(std::move(r), st, text, f);
        return deliver(rc, st, text, f, answer, status, error);
    } catch (...) {
        if (error && !*error)
            *error = dup_text("out of memory");
        return -1;
    }
}

void curl_free(void *, char *text) {
    std::free(text);
}

} // namespace

extern "C" {

KDRA_CURL_API void kdra_curl_options_init(kdra_curl_options *opts) {
    if (!opts)
        return;
    std::memset(opts, 0, sizeof *opts);
    opts->connect_timeout_ms = 10000;
    opts->timeout_ms = 60000;
    opts->max_answer_bytes = default_max_answer;
    opts->max_redirects = 5;
    opts->bearer_auth = 1;
}

KDRA_CURL_API kdra_curl *kdra_curl_create(const kdra_curl_options *opts) {
    try {
        kdra_curl_options o;
        kdra_curl_options_init(&o);
        if (opts)
            o = *opts;
        global_init();
        auto c = std::make_unique<kdra_curl>();
        c->api_root = o.api_root && *o.api_root ? o.api_root : default_api_root;
        c->rewrite_to = o.rewrite_to ? o.rewrite_to : "";
        c->user_agent = o.user_agent ? o.user_agent : default_user_agent;
        c->has_ca_file = o.ca_file != nullptr;
        c->ca_file = o.ca_file ? o.ca_file : "";
        c->has_proxy = o.proxy != nullptr;
        c->proxy = o.proxy ? o.proxy : "";
        c->connect_timeout_ms = o.connect_timeout_ms > 0 ? o.connect_timeout_ms : 0;
        c->timeout_ms = o.timeout_ms > 0 ? o.timeout_ms : 0;
        c->max_answer = o.max_answer_bytes ? o.max_answer_bytes : default_max_answer;
        c->max_redirects = o.max_redirects > 0 ? o.max_redirects : 0;
        c->bearer = o.bearer_auth != 0;
        // Fail now rather than on the first request when libcurl cannot start.
        easy_ptr probe(curl_easy_init());
        if (!probe)
            return nullptr;
        c->idle.push_back(std::move(probe));
        c->table.ctx = c.get();
        c->table.get = curl_get;
        c->table.post = curl_post;
        c->table.free = curl_free;
        return c.release();
    } catch (...) {
        return nullptr;
    }
}

KDRA_CURL_API const kdra_io *kdra_curl_io(kdra_curl *ctx) {
    return ctx ? &ctx->table : nullptr;
}

KDRA_CURL_API void kdra_curl_destroy(kdra_curl *ctx) {
    delete ctx;
}

} // extern "C"
