// The scripted in-process transport: rules keyed by method and exact URL,
// request counters, and the controls a host uses to script and inspect it.
// Every piece of shared state lives behind g_lock; each routine takes the lock
// at most once and calls nothing outside this file while holding it.
#include "wire/fake.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/lock.h"
#include "base/result.h"
#include "base/text.h"

namespace {

struct fake_rule {
    char *method;    // "GET" or "POST"
    char *url;       // exact request URL
    char *answer;    // NULL: no answer (a hit then fails with "out of memory")
    char *fail;      // set: a hit fails at the transport level with this text
    char *last_body; // last non-empty body served by this rule
    int32_t status;
    int32_t hits;
};

// The host application's name, which scripts write into "agent" values.
constexpr const char *host_agent = "kestrelviewer";
// A request carrying this key is refused like a bad key by the service.
constexpr const char *bad_key = "apikey=QX-NIL-TOK";
constexpr const char *bad_key_answer =
    "{\"status\":\"error\",\"code\":\"authentication_failed\",\"message\":\"Invalid api key\"}";
constexpr const char *not_found_answer = "The requested resource could not be found.";
constexpr size_t rewrite_cap = 8200;

kdra_mutex g_lock;
fake_rule *g_rules = nullptr;
int32_t g_rule_count = 0;
int32_t g_rule_cap = 0;
int32_t g_request_count = 0;
char *g_last_url = nullptr;

// The copy most recently handed out by kdra_fake_last_body/_last_url on this
// thread; freed when the thread ends.
thread_local kdra_cstr t_handed_out;

void bump(int32_t *counter) {
    if (*counter < INT32_MAX)
        ++*counter;
}

bool valid_method(const char *method) {
    return method && (std::strcmp(method, "GET") == 0 || std::strcmp(method, "POST") == 0);
}

// Lock held.
fake_rule *find(const char *method, const char *url) {
    for (int32_t i = 0; i < g_rule_count; ++i)
        if (std::strcmp(g_rules[i].method, method) == 0 && std::strcmp(g_rules[i].url, url) == 0)
            return &g_rules[i];
    return nullptr;
}

// Lock held. Appends a zeroed rule for the pair; NULL (nothing changed) when
// memory is short.
fake_rule *upsert(const char *method, const char *url) {
    if (g_rule_count == g_rule_cap) {
        if (g_rule_cap > INT32_MAX / 2)
            return nullptr;
        int32_t cap = g_rule_cap ? g_rule_cap * 2 : 32;
        void *p = kdra_realloc(g_rules, static_cast<size_t>(cap) * sizeof(fake_rule));
        if (!p)
            return nullptr;
        g_rules = static_cast<fake_rule *>(p);
        g_rule_cap = cap;
    }
    fake_rule *r = &g_rules[g_rule_count];
    *r = fake_rule{};
    r->method = kdra_strdup(method);
    r->url = kdra_strdup(url);
    if (!r->method || !r->url) {
        std::free(r->method);
        std::free(r->url);
        *r = fake_rule{};
        return nullptr;
    }
    ++g_rule_count;
    return r;
}

// Lock held. The rule scripted for this URL with the host's own agent name in
// place of the request's agent value, if any.
fake_rule *find_normalised(const char *method, const char *url) {
    const char *at = std::strstr(url, "agent=");
    if (!at)
        return nullptr;
    const char *value = at + 6;
    const char *amp = std::strchr(value, '&');
    size_t value_len = amp ? static_cast<size_t>(amp - value) : std::strlen(value);
    if (value_len == std::strlen(host_agent) && std::memcmp(value, host_agent, value_len) == 0)
        return nullptr;
    const char *rest = amp ? amp : "";
    size_t head = static_cast<size_t>(at - url);
    if (head + 6 + std::strlen(host_agent) + std::strlen(rest) > rewrite_cap - 1)
        return nullptr;
    char rewritten[rewrite_cap];
    std::snprintf(rewritten, sizeof rewritten, "%.*sagent=%s%s", static_cast<int>(head), url,
                  host_agent, rest);
    return find(method, rewritten);
}

// Lock held. Adds the rule that answers a bad key with the service's
// authentication error.
fake_rule *bad_key_rule(const char *method, const char *url) {
    if (!std::strstr(url, bad_key))
        return nullptr;
    fake_rule *r = upsert(method, url);
    if (!r)
        return nullptr;
    r->status = 200;
    r->answer = kdra_strdup(bad_key_answer);
    return r;
}

// What a transport callback answers: the request was performed, or not.
constexpr int performed = 0;
constexpr int transport_failed = -1;

int fake_do(const char *method, const char *url, const char *body, char **answer, int32_t *status,
            char **error) {
    *answer = nullptr;
    *status = 0;
    *error = nullptr;
    if (!url) {
        *error = kdra_strdup("null url");
        return transport_failed;
    }
    // Copies are made before taking the lock; the lock only swaps pointers.
    char *url_copy = kdra_strdup(url);
    char *old_url = nullptr;
    int rc = performed;
    {
        kdra_lock_guard guard(g_lock);
        bump(&g_request_count);
        old_url = g_last_url;
        g_last_url = url_copy;
        fake_rule *r = find(method, url);
        if (!r)
            r = find_normalised(method, url);
        if (!r)
            r = bad_key_rule(method, url);
        if (!r) {
            *status = 404;
            *answer = kdra_strdup(not_found_answer);
        } else {
            bump(&r->hits);
            if (body && body[0]) {
                std::free(r->last_body);
                r->last_body = kdra_strdup(body);
            }
            if (r->fail) {
                *error = kdra_strdup(r->fail);
                rc = transport_failed;
            } else {
                *status = r->status;
                *answer = kdra_strdup(r->answer);
            }
        }
    }
    std::free(old_url);
    if (rc == performed && !*answer) {
        *error = kdra_strdup(kdra_msg_no_memory);
        rc = transport_failed;
    }
    return rc;
}

int f_get(void *, const char *url, char **answer, int32_t *status, char **error) {
    return fake_do("GET", url, nullptr, answer, status, error);
}

int f_post(void *, const char *url, const char *body, const char *, char **answer, int32_t *status,
           char **error) {
    return fake_do("POST", url, body ? body : "", answer, status, error);
}

void f_free(void *, char *p) {
    std::free(p);
}

const kdra_io g_fake_table = {nullptr, f_get, f_post, f_free};

// Scripts the pair: answer and status, or a failure text (fail_text set).
// The copy is made first, so a failed copy leaves the script as it was.
int32_t script(const char *method, const char *url, int32_t status, const char *answer,
               const char *fail_text) {
    if (!valid_method(method) || !url)
        return KDRA_E_ARGUMENT;
    char *copy = kdra_strdup(fail_text ? fail_text : answer);
    if (!copy)
        return KDRA_E_BUFFER;
    kdra_lock_guard guard(g_lock);
    fake_rule *r = find(method, url);
    if (!r)
        r = upsert(method, url);
    if (!r) {
        std::free(copy);
        return KDRA_E_BUFFER;
    }
    std::free(r->answer);
    std::free(r->fail);
    r->answer = fail_text ? nullptr : copy;
    r->fail = fail_text ? copy : nullptr;
    r->status = fail_text ? 0 : status;
    return KDRA_OK;
}

} // namespace

const kdra_io *kdra_io_fake() {
    return &g_fake_table;
}

extern "C" {

KDRA_API void kdra_fake_reset(void) {
    kdra_lock_guard guard(g_lock);
    for (int32_t i = 0; i < g_rule_count; ++i) {
        std::free(g_rules[i].method);
        std::free(g_rules[i].url);
        std::free(g_rules[i].answer);
        std::free(g_rules[i].fail);
        std::free(g_rules[i].last_body);
    }
    std::free(g_rules);
    g_rules = nullptr;
    g_rule_count = 0;
    g_rule_cap = 0;
    g_request_count = 0;
    std::free(g_last_url);
    g_last_url = nullptr;
}

KDRA_API int32_t kdra_fake_set(const char *method, const char *url, int32_t status,
                               const char *body) {
    return script(method, url, status, body ? body : "", nullptr);
}

KDRA_API int32_t kdra_fake_fail(const char *method, const char *url, const char *error) {
    return script(method, url, 0, nullptr, error ? error : "connection refused");
}

KDRA_API int32_t kdra_fake_calls(const char *method, const char *url) {
    kdra_lock_guard guard(g_lock);
    if (!url)
        return g_request_count;
    int32_t sum = 0;
    for (int32_t i = 0; i < g_rule_count; ++i) {
        if (std::strcmp(g_rules[i].url, url) != 0)
            continue;
        if (method && std::strcmp(g_rules[i].method, method) != 0)
            continue;
        sum = g_rules[i].hits > INT32_MAX - sum ? INT32_MAX : sum + g_rules[i].hits;
    }
    return sum;
}

KDRA_API const char *kdra_fake_last_body(const char *url) {
    if (!url) {
        t_handed_out.reset();
        return "";
    }
    char *copy = nullptr;
    {
        kdra_lock_guard guard(g_lock);
        fake_rule *r = find("POST", url);
        if (r && r->last_body)
            copy = kdra_strdup(r->last_body);
    }
    // url may be this thread's previous t_handed_out text: it is not read after this.
    t_handed_out.reset(copy);
    return copy ? copy : "";
}

KDRA_API const char *kdra_fake_last_url(void) {
    char *copy;
    {
        kdra_lock_guard guard(g_lock);
        copy = kdra_strdup(g_last_url ? g_last_url : "");
    }
    t_handed_out.reset(copy);
    return copy ? copy : "";
}

} // extern "C"
