// Loads libkdra the way a media-player host does: dlopen, then every export
// looked up by its name.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kdra/kdra.h"

#define KDRA_CLI_EXPORTS(X)                                                                        \
    X(kdhnd_get)                                                                                   \
    X(kdra_version)                                                                                \
    X(kdra_runtime_type)                                                                           \
    X(kdra_caps)                                                                                   \
    X(kdra_base_url)                                                                               \
    X(kdra_set_io)                                                                                 \
    X(kdra_use_curl)                                                                               \
    X(kdra_use_fake)                                                                               \
    X(kdra_allow_writes)                                                                           \
    X(kdra_validate)                                                                               \
    X(kdra_list)                                                                                   \
    X(kdra_stream_url)                                                                             \
    X(kdra_download)                                                                               \
    X(kdra_result_json)                                                                            \
    X(kdra_last_error)                                                                             \
    X(kdra_redact)                                                                                 \
    X(kdra_parse_season_episode)                                                                   \
    X(kdra_is_torrent_file)                                                                        \
    X(kdra_is_magnet_link)                                                                         \
    X(kdra_fake_reset)                                                                             \
    X(kdra_fake_set)                                                                               \
    X(kdra_fake_fail)                                                                              \
    X(kdra_fake_calls)                                                                             \
    X(kdra_fake_last_body)                                                                         \
    X(kdra_fake_last_url)

namespace kdra_cli {

// Typed pointers to the exports of one loaded copy of the library.
struct api {
#define KDRA_CLI_FIELD(name) decltype(&::name) name = nullptr;
    KDRA_CLI_EXPORTS(KDRA_CLI_FIELD)
#undef KDRA_CLI_FIELD
};

class library {
  public:
    // Loads `path` (a file, or a bare soname for the loader's search) and
    // resolves every export; on failure returns null with one line in error.
    static std::unique_ptr<library> open(const std::string &path, std::string &error);

    // Finds the library: $KDRA_LIBRARY when `explicit_path` is empty, else
    // next to this program, then in the library directory of an installed
    // tree, then by soname.
    static std::unique_ptr<library> locate(const std::string &explicit_path, std::string &error);

    // Candidate paths for locate() when nothing is given, in order.
    static std::vector<std::string> default_paths();

    ~library();
    library(const library &) = delete;
    library &operator=(const library &) = delete;

    const kdra_cli::api &fn() const { return api_; }
    const std::string &path() const { return path_; }

  private:
    library(void *handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    void *handle_;
    std::string path_;
    kdra_cli::api api_;
};

} // namespace kdra_cli
