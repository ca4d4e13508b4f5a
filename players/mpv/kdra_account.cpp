#include "kdra_account.h"

#include <cmath>

namespace kdra_mpv {

namespace {

long to_ms(double seconds) {
    return static_cast<long>(std::lround(seconds * 1000));
}

} // namespace

std::unique_ptr<transport> transport::create(const kdra_api &fn, const options &o) {
    kdra_curl_options opts;
    fn.kdra_curl_options_init(&opts);
    opts.connect_timeout_ms = to_ms(o.connect_timeout);
    opts.timeout_ms = to_ms(o.timeout);
    std::string service_root = fn.kdra_base_url();
    std::string target = o.api_root;
    opts.api_root = service_root.c_str();
    if (!target.empty()) {
        if (target.back() != '/')
            target += '/';
        opts.rewrite_to = target.c_str();
    }
    kdra_curl *ctx = fn.kdra_curl_create(&opts);
    return ctx ? std::unique_ptr<transport>(new transport(fn, ctx)) : nullptr;
}

// No output buffer: a success then answers KDRA_E_BUFFER and the slot keeps
// the whole answer for kdra_result_json, however long it is. Both texts are
// this thread's own.
answer kdra_account::collect(int32_t code) const {
    if (code == KDRA_OK || code == KDRA_E_BUFFER)
        return {KDRA_OK, fn_.kdra_result_json()};
    return {code, fn_.kdra_last_error()};
}

answer kdra_account::list(const std::string &folder) {
    return collect(fn_.kdhnd_get()->list(io_, settings_.c_str(), folder.c_str(), nullptr, 0));
}

answer kdra_account::stream(const std::string &entry) {
    return collect(fn_.kdhnd_get()->stream_url(io_, settings_.c_str(), entry.c_str(), nullptr, 0));
}

} // namespace kdra_mpv
