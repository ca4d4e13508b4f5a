// A host transport table for tests: answers from a script of (method, URL)
// rules, records every request, and counts the texts it hands out and gets
// back so that leaks and double releases show.
#pragma once

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kdra/kdra.h"

struct recorded_request {
    std::string method;
    std::string url;
    std::string body;
    std::string content_type;
};

struct scripted_answer {
    std::string method; // "GET", "POST", or "" for either
    std::string url;    // exact URL, or "" for any
    int rc = 0;         // what the callback returns
    int32_t status = 200;
    bool has_answer = true;
    std::string answer; // may hold NUL bytes: handed out whole
    bool has_error = false;
    std::string error;
    int times = -1; // requests this rule answers before it is used up; -1: any number
};

class recording_io {
  public:
    // with_free: the table carries a free callback; otherwise texts are
    // malloc'd for the library to release with free().
    explicit recording_io(bool with_free = true) : with_free_(with_free) {}

    kdra_io table() {
        kdra_io t{};
        t.ctx = this;
        t.get = &recording_io::get_cb;
        t.post = &recording_io::post_cb;
        t.free = with_free_ ? &recording_io::free_cb : nullptr;
        return t;
    }

    // Rules are tried most recent first; an unmatched request answers 404.
    void on(const std::string &method, const std::string &url, int32_t status,
            const std::string &answer) {
        scripted_answer a;
        a.method = method;
        a.url = url;
        a.status = status;
        a.answer = answer;
        add(a);
    }
    void add(const scripted_answer &a) {
        std::lock_guard<std::mutex> g(m_);
        rules_.push_back(a);
    }

    std::vector<recorded_request> requests() const {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }
    size_t handed_out() const {
        std::lock_guard<std::mutex> g(m_);
        return handed_out_;
    }
    size_t freed() const {
        std::lock_guard<std::mutex> g(m_);
        return freed_;
    }

  private:
    char *hand_out(const std::string &s) {
        char *p = static_cast<char *>(std::malloc(s.size() + 1));
        std::memcpy(p, s.data(), s.size());
        p[s.size()] = '\0';
        ++handed_out_;
        return p;
    }

    int serve(const char *method, const char *url, const char *body, const char *ctype,
              char **answer, int32_t *status, char **error) {
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back({method, url ? url : "", body ? body : "", ctype ? ctype : ""});
        for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
            if (!it->method.empty() && it->method != method)
                continue;
            if (!it->url.empty() && it->url != (url ? url : ""))
                continue;
            if (it->times == 0)
                continue;
            if (it->times > 0)
                --it->times;
            if (it->has_answer)
                *answer = hand_out(it->answer);
            if (it->has_error)
                *error = hand_out(it->error);
            *status = it->status;
            return it->rc;
        }
        *answer = hand_out("not scripted");
        *status = 404;
        return 0;
    }

    static int get_cb(void *ctx, const char *url, char **answer, int32_t *status, char **error) {
        return static_cast<recording_io *>(ctx)->serve("GET", url, nullptr, nullptr, answer, status,
                                                       error);
    }
    static int post_cb(void *ctx, const char *url, const char *body, const char *ctype,
                       char **answer, int32_t *status, char **error) {
        return static_cast<recording_io *>(ctx)->serve("POST", url, body, ctype, answer, status,
                                                       error);
    }
    static void free_cb(void *ctx, char *text) {
        auto *self = static_cast<recording_io *>(ctx);
        {
            std::lock_guard<std::mutex> g(self->m_);
            ++self->freed_;
        }
        std::free(text);
    }

    bool with_free_;
    mutable std::mutex m_;
    std::vector<scripted_answer> rules_;
    std::vector<recorded_request> requests_;
    size_t handed_out_ = 0;
    size_t freed_ = 0;
};
