// The command's host side: settings and API key, transport selection, the
// four operations, and the masking of the key in everything printed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_mask.h"
#include "library.h"

struct kdra_curl;

namespace kdra_cli {

// Exit statuses besides the result codes (0 and 1 to 9, see exit_status).
inline constexpr int exit_usage = 64;       // bad command line
inline constexpr int exit_no_input = 66;    // an input file cannot be read
inline constexpr int exit_unavailable = 69; // libkdra or the transport cannot be had

// 0 for KDRA_OK, else the code without its sign (1 to 9).
int exit_status(int32_t code);

// One rule of a fake-transport script.
struct fake_rule {
    std::string method;
    std::string url;
    int32_t status = 200;
    std::string body;
    bool fail = false;
    std::optional<std::string> error; // with fail: none means "connection refused"
};

// Reads a script: a JSON array of rules, or an object whose "rules" member
// is one. A rule is {"method","url","status","body"} or {"method","url",
// "fail"}; a "body" that is not a string is sent as compact JSON, and a "url"
// without a scheme is taken relative to `api_root`.
bool parse_script(std::string_view text, const std::string &api_root, std::vector<fake_rule> &rules,
                  std::string &error);

// Empties the fake transport, scripts the rules and selects it.
bool install_fake(const api &fn, const std::vector<fake_rule> &rules, std::string &error);

struct curl_destroy {
    void operator()(kdra_curl *ctx) const;
};
using curl_context = std::unique_ptr<kdra_curl, curl_destroy>;

// Creates an HTTP transport for the service (requests under the library's
// root go to `api_root` when it is given) and selects it.
curl_context install_curl(const api &fn, const std::optional<std::string> &api_root,
                          std::string &error);

// What an operation answered: its code, the result JSON on success or the
// library's message on failure.
struct outcome {
    int32_t code = 0;
    std::string text;
};

class session {
  public:
    // `secrets` are masked wherever they would be printed.
    session(const api &fn, std::string settings, std::vector<std::string> secrets);

    // Settings for a bare API key.
    static std::string settings_for_key(std::string_view key);
    // The texts of a settings file that must never be printed.
    static std::vector<std::string> secrets_of(std::string_view settings);

    outcome validate() const;
    outcome list(const std::string &folder) const;
    outcome stream(const std::string &entry) const;
    outcome download(const std::string &request) const;

    // `text` with every form of the secrets masked ("*" for each byte).
    std::string scrub(std::string text) const;
    // Text to print, masked and made visible (see visible.h).
    std::string show(std::string_view text) const;
    std::string show_json(std::string_view text) const;
    // The same for text of several lines, each ending in a line feed.
    std::string show_lines(std::string_view text) const;

    // Whether the settings carry an "ID" that validation reports back
    // (else the library makes up a new one on every call).
    static bool carries_id(std::string_view settings);
    const api &fn() const { return fn_; }

  private:
    outcome collect(int32_t code) const;
    const api &fn_;
    std::string settings_;
    kdra_common::key_mask mask_;
};

} // namespace kdra_cli
