// Shared pieces of the end-to-end tests: the service double on loopback, a
// kdra_curl context whose service requests are rewritten to it, and small
// wrappers around the transport table and the operations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kdra/kdra_curl.h"
#include "kdra_host.h"
#include "service_double.h"

namespace e2e {

// The binary torrent of "links/torrent-binary" as a magnet link; the hash was
// computed apart from this code base (SHA-1 of its info dictionary).
inline const std::string kBinaryTorrentMagnet =
    "magnet:?xt=urn:btih:0e0142c20725338a73aa0f37b12fc1bafdf87171&dn=Show.S02E01.mkv"
    "&tr=http%3A%2F%2Ftracker.example%2Fannounce&tr=udp%3A%2F%2Ftracker.example%3A80";
inline const std::string kShowMagnet =
    "magnet:?xt=urn:btih:1111111111111111111111111111111111111111&dn=Show.S01";
inline const std::string kFilmMagnet =
    "magnet:?xt=urn:btih:2222222222222222222222222222222222222222&dn=Film.2020";
// Not in the double's cache.
inline const std::string kRareMagnet =
    "magnet:?xt=urn:btih:3333333333333333333333333333333333333333&dn=Rare";

struct curl_deleter {
    void operator()(kdra_curl *c) const { kdra_curl_destroy(c); }
};
using curl_ptr = std::unique_ptr<kdra_curl, curl_deleter>;

// The double plus one transport context pointed at it. The context goes
// before the double, so that its connections close first.
class loopback {
  public:
    explicit loopback(kdra_curl_options opts = defaults())
        : svc_(kdra_double::read_file(kdra_double::default_fixture_path())) {
        if (!svc_.start())
            throw std::runtime_error("the service double did not start");
        rewrite_ = svc_.api_root();
        opts.rewrite_to = rewrite_.c_str();
        http_.reset(kdra_curl_create(&opts));
        if (!http_)
            throw std::runtime_error("kdra_curl_create failed");
    }

    static kdra_curl_options defaults() {
        kdra_curl_options o;
        kdra_curl_options_init(&o);
        return o;
    }

    kdra_double::service &svc() { return svc_; }
    const kdra_io *io() const { return kdra_curl_io(http_.get()); }
    std::string key() const { return svc_.api_key(); }
    // Settings JSON for the fixture account (or another key).
    std::string settings(const std::string &key = "") const {
        return R"({"APIKey":")" + (key.empty() ? svc_.api_key() : key) + R"(","ID":"e2e"})";
    }
    std::string link(const std::string &path) const { return svc_.root() + path; }
    // kdra's URL for an endpoint, key in the query, as the library builds it.
    std::string service_url(const std::string &path_and_params) const {
        std::string url = kdra().kdra_base_url() + path_and_params;
        url += (url.find('?') == std::string::npos ? "?" : "&");
        return url + "apikey=" + svc_.api_key();
    }

  private:
    kdra_double::service svc_;
    std::string rewrite_;
    curl_ptr http_;
};

// One callback's outcome, with the texts copied and released through the
// table's free.
struct answer {
    int rc = 0;
    int32_t status = 0;
    bool has_text = false;
    std::string text;
    bool has_error = false;
    std::string error;
};

inline answer take(const kdra_io *io, int rc, int32_t status, char *text, char *error) {
    answer a;
    a.rc = rc;
    a.status = status;
    if (text) {
        a.has_text = true;
        a.text = text;
        io->free(io->ctx, text);
    }
    if (error) {
        a.has_error = true;
        a.error = error;
        io->free(io->ctx, error);
    }
    return a;
}

inline answer get(const kdra_io *io, const std::string &url) {
    char *text = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc = io->get(io->ctx, url.c_str(), &text, &status, &error);
    return take(io, rc, status, text, error);
}

inline answer post(const kdra_io *io, const std::string &url, const std::string &body,
                   const std::string &content_type) {
    char *text = nullptr;
    char *error = nullptr;
    int32_t status = 0;
    int rc =
        io->post(io->ctx, url.c_str(), body.c_str(), content_type.c_str(), &text, &status, &error);
    return take(io, rc, status, text, error);
}

// One operation's result code and answer (or error JSON).
struct result {
    int32_t rc = 0;
    std::string out;
    std::string error; // kdra_last_error
};

inline result finish(int32_t rc, const std::vector<char> &buf) {
    return {rc, std::string(buf.data()), kdra().kdra_last_error()};
}

inline result validate(const std::string &settings) {
    std::vector<char> buf(1 << 16);
    int32_t rc = kdra().kdra_validate(settings.c_str(), buf.data(), (int32_t)buf.size());
    return finish(rc, buf);
}

inline result list(const std::string &settings, const char *folder) {
    std::vector<char> buf(1 << 16);
    int32_t rc = kdra().kdra_list(settings.c_str(), folder, buf.data(), (int32_t)buf.size());
    return finish(rc, buf);
}

inline result stream(const std::string &settings, const std::string &entry) {
    std::vector<char> buf(1 << 16);
    int32_t rc =
        kdra().kdra_stream_url(settings.c_str(), entry.c_str(), buf.data(), (int32_t)buf.size());
    return finish(rc, buf);
}

inline result download(const std::string &settings, const std::string &request) {
    std::vector<char> buf(1 << 16);
    int32_t rc =
        kdra().kdra_download(settings.c_str(), request.c_str(), buf.data(), (int32_t)buf.size());
    return finish(rc, buf);
}

// A download request for a link, with optional further members.
inline std::string request_for(const std::string &link, const std::string &more = "") {
    std::string r = R"({"Link":")" + link + "\"";
    if (!more.empty())
        r += "," + more;
    return r + "}";
}

// Requests the double saw for one path ("/api/transfer/create", ...).
inline std::vector<kdra_double::seen_request> seen(const kdra_double::service &svc,
                                                   const std::string &path) {
    std::vector<kdra_double::seen_request> out;
    for (auto &r : svc.requests())
        if (r.path == path)
            out.push_back(r);
    return out;
}

// Percent-decodes a form value.
inline std::string form_value(const std::string &body, const std::string &name) {
    const std::string head = name + "=";
    size_t at = body.rfind(head, 0) == 0 ? 0 : body.find("&" + head);
    if (at == std::string::npos)
        return "";
    if (at != 0)
        ++at;
    size_t end = body.find('&', at);
    std::string v =
        body.substr(at + head.size(), end == std::string::npos ? end : end - at - head.size());
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 2 < v.size()) {
            out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// A double on loopback whose transport is installed in the library, with
// writes allowed; both are taken back after each test.
class installed_loopback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kdra().kdra_set_io(lb.io()), 0);
        kdra().kdra_allow_writes(1);
    }
    void TearDown() override {
        kdra().kdra_allow_writes(0);
        kdra().kdra_set_io(nullptr);
    }

    loopback lb;
};

} // namespace e2e
