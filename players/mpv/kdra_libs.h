// libkdra and libkdra_curl, loaded with dlopen as a media player loads them.
//
// They are looked for next to the plug-in's real file (the build tree), two
// folders up from it (an installed lib/kdra/mpv/), in the library directory
// the plug-in was installed for (a copy in mpv's scripts folder), and last by
// soname through the system's loader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kdra/kdra.h"
#include "kdra/kdra_curl.h"

namespace kdra_mpv {

// Typed pointers to the exports the plug-in uses.
struct kdra_api {
    decltype(&::kdhnd_get) kdhnd_get = nullptr;
    decltype(&::kdra_base_url) kdra_base_url = nullptr;
    decltype(&::kdra_result_json) kdra_result_json = nullptr;
    decltype(&::kdra_last_error) kdra_last_error = nullptr;
    decltype(&::kdra_redact) kdra_redact = nullptr;
    decltype(&::kdra_curl_options_init) kdra_curl_options_init = nullptr;
    decltype(&::kdra_curl_create) kdra_curl_create = nullptr;
    decltype(&::kdra_curl_io) kdra_curl_io = nullptr;
    decltype(&::kdra_curl_destroy) kdra_curl_destroy = nullptr;
};

class kdra_libs {
  public:
    // Null with one line in `error` when either library cannot be had.
    static std::unique_ptr<kdra_libs> load(std::string &error);

    // The folders searched, in order (for the documentation and the log).
    static std::vector<std::string> search_dirs();

    ~kdra_libs();
    kdra_libs(const kdra_libs &) = delete;
    kdra_libs &operator=(const kdra_libs &) = delete;

    const kdra_api &fn() const { return api_; }
    const std::string &kdra_path() const { return kdra_path_; }

  private:
    kdra_libs() = default;
    void *kdra_ = nullptr;
    void *curl_ = nullptr;
    std::string kdra_path_;
    kdra_api api_;
};

} // namespace kdra_mpv
