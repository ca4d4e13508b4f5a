// Plain HTTP requests to the service double, with headers in and out, for
// what kdra_curl does not do (byte ranges, HEAD, control requests).
#pragma once

#include <curl/curl.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// status stays 0 when no response arrived. Headers are keyed by lower-cased name, and a repeated
// header keeps its last value.
struct raw_answer {
    long status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string error; // set when no answer came
};

// Any method other than HEAD or POST is sent as a plain GET.
struct raw_request {
    std::string method = "GET"; // GET, HEAD or POST
    std::vector<std::string> headers;
    std::string body; // for POST
};

// One easy handle per call, released by the unique_ptr on every return path.
inline raw_answer raw_fetch(const std::string &url, const raw_request &rq = {}) {
    raw_answer a;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), &curl_easy_cleanup);
    if (!c) {
        a.error = "curl_easy_init failed";
        return a;
    }
    // Each append is given the current head, and the wrapper takes ownership of the head it
    // returns.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, &curl_slist_free_all);
    for (const std::string &h : rq.headers)
        list.reset(curl_slist_append(list.release(), h.c_str()));
    // The unary + turns captureless lambdas into plain function pointers, which curl_easy_setopt's
    // variadic arguments need. Returning size*n tells curl every byte was taken.
    auto on_body = +[](char *p, size_t size, size_t n, void *out) {
        static_cast<raw_answer *>(out)->body.append(p, size * n);
        return size * n;
    };
    // The status line and the closing blank line have no colon and are skipped. Values lose
    // leading spaces and the trailing CR/LF.
    auto on_header = +[](char *p, size_t size, size_t n, void *out) {
        std::string line(p, size * n);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of("\r\n") + 1);
            static_cast<raw_answer *>(out)->headers[name] = value;
        }
        return size * n;
    };
    curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(c.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &a);
    curl_easy_setopt(c.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c.get(), CURLOPT_HEADERDATA, &a);
    curl_easy_setopt(c.get(), CURLOPT_TIMEOUT_MS, 20000L);
    if (rq.method == "HEAD") {
        curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
    } else if (rq.method == "POST") {
        // libcurl does not copy POSTFIELDS, so rq.body must stay alive until curl_easy_perform
        // returns.
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDS, rq.body.c_str());
        curl_easy_setopt(c.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(rq.body.size()));
    }
    const CURLcode rc = curl_easy_perform(c.get());
    if (rc != CURLE_OK)
        a.error = curl_easy_strerror(rc);
    // The code is read even after a failure, and stays 0 when nothing came back.
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &a.status);
    return a;
}

} // namespace e2e
