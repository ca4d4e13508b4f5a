// The account through libkdra's handler slots on a kdra_curl transport.
#pragma once

#include <memory>
#include <string>

#include "kdra/kdra_curl.h"
#include "options.h"
#include "resolver.h"

namespace kdra_mpv {

struct curl_free {
    void operator()(kdra_curl *ctx) const { kdra_curl_destroy(ctx); }
};
using curl_ptr = std::unique_ptr<kdra_curl, curl_free>;

// A transport for the options' service root and timeouts; null when libcurl
// cannot start.
curl_ptr make_transport(const options &o);

class kdra_account : public account {
  public:
    kdra_account(const kdra_io *io, std::string settings)
        : io_(io), settings_(std::move(settings)) {}
    answer list(const std::string &folder) override;
    answer stream(const std::string &entry) override;

  private:
    const kdra_io *io_;
    std::string settings_;
};

} // namespace kdra_mpv
