// The plug-in's settings, read the mpv way: script-opts/kdra.conf in mpv's
// configuration folder, then --script-opts=kdra-NAME=VALUE, which wins.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kdra_mpv {

// The prefix of the plug-in's keys in mpv's script-opts.
inline constexpr std::string_view opts_prefix = "kdra-";

struct options {
    std::string api_root;      // empty: the service itself
    std::string key_file;      // a file holding the API key
    std::string settings_file; // a settings JSON file, handed to the library as it is
    double timeout = 30;       // seconds for a whole request; 0: no limit
    double connect_timeout = 10;
};

// Sets one option by its bare name ("api_root", ...). False with one line in
// `warning` for an unknown name or an unusable value (the option is kept).
bool set_option(options &o, std::string_view name, std::string_view value, std::string &warning);

// Reads a script-opts/kdra.conf text: NAME=VALUE lines, "#" comments.
void read_conf(options &o, std::string_view text, std::vector<std::string> &warnings);

// What the library is handed, and the texts never to be shown.
struct credentials {
    std::string settings;
    std::vector<std::string> secrets;
};

// The settings file when one is given, else the key file, else `env_key`
// (KDRA_API_KEY). False with one line in `error` when none gives a key or a
// file cannot be read. Paths are used as they are.
bool load_credentials(const options &o, const char *env_key, credentials &out, std::string &error);

} // namespace kdra_mpv
