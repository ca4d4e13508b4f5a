// The account through libkdra's handler slots on a kdra_curl transport.
#pragma once

#include <memory>
#include <string>

#include "kdra_libs.h"
#include "options.h"
#include "resolver.h"

namespace kdra_mpv {

// A kdra_curl context, released through the loaded library.
class transport {
  public:
    // Null when libcurl cannot start.
    static std::unique_ptr<transport> create(const kdra_api &fn, const options &o);
    ~transport() { fn_.kdra_curl_destroy(ctx_); }
    transport(const transport &) = delete;
    transport &operator=(const transport &) = delete;
    const kdra_io *io() const { return fn_.kdra_curl_io(ctx_); }

  private:
    transport(const kdra_api &fn, kdra_curl *ctx) : fn_(fn), ctx_(ctx) {}
    const kdra_api &fn_;
    kdra_curl *ctx_;
};

class kdra_account : public account {
  public:
    kdra_account(const kdra_api &fn, const kdra_io *io, std::string settings)
        : fn_(fn), io_(io), settings_(std::move(settings)) {}
    answer list(const std::string &folder) override;
    answer stream(const std::string &entry) override;

  private:
    answer collect(int32_t code) const;
    const kdra_api &fn_;
    const kdra_io *io_;
    std::string settings_;
};

} // namespace kdra_mpv
