/*
 * Fills options from kdra.conf text or from single script-opts, then turns them into credentials.
 * read_conf splits the text into lines, skips blank lines and # comments, and hands each
 * name=value pair to set_option, collecting warnings instead of stopping. load_credentials uses
 * the settings file first, then the key file, then the environment key.
 */
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "file.h"
#include "key_mask.h"

namespace kdra_mpv {

namespace {

std::string_view trim(std::string_view s) {
    // An all-blank text gives the empty view.
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool read_seconds(std::string_view value, double &out) {
    // Plain decimal seconds, as mpv writes its own ("2.5"); no exponents or hex.
    std::string text(trim(value));
    // Signs, exponents, "inf", "nan" and hex are rejected before strtod. "1.2.3" passes this
    // filter, but strtod stops at the second dot, so the *end check rejects it.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // errno catches overflow. The accepted range is 0 to 86400 inclusive; "2.5" gives 2.5.
    if (errno != 0 || *end != '\0' || !std::isfinite(v) || v < 0 || v > 86400)
        return false;
    // out is written only on success, so a rejected value leaves the previous limit in place.
    out = v;
    return true;
}

} // namespace

bool set_option(options &o, std::string_view name, std::string_view value, std::string &warning) {
    if (name == "api_root") {
        o.api_root = trim(value);
    } else if (name == "key_file") {
        o.key_file = trim(value);
    } else if (name == "settings") {
        o.settings_file = trim(value);
    } else if (name == "timeout" || name == "connect_timeout") {
        // Names come without the "kdra-" prefix, which only the warnings add.
        double &slot = name == "timeout" ? o.timeout : o.connect_timeout;
        if (!read_seconds(value, slot)) {
            warning = "kdra-" + std::string(name) + " wants seconds (0 to 86400), not '" +
                      std::string(value) + "'";
            return false;
        }
    } else {
        warning = "unknown option kdra-" + std::string(name);
        return false;
    }
    return true;
}

void read_conf(options &o, std::string_view text, std::vector<std::string> &warnings) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline is still read; trim removes the CR of CRLF endings.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        line = trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        // Splitting at the first '=' lets a value hold '='. Only the name is trimmed here, and
        // set_option trims the value.
        size_t eq = line.find('=');
        std::string warning;
        if (eq == std::string_view::npos)
            warnings.push_back("kdra.conf: a line without '=': " + std::string(line));
        else if (!set_option(o, trim(line.substr(0, eq)), line.substr(eq + 1), warning))
            warnings.push_back("kdra.conf: " + warning);
    }
}

bool load_credentials(const options &o, const char *env_key, credentials &out, std::string &error) {
    // When a settings file is set, the key file and the environment key are ignored; the file may
    // be up to 1 MiB.
    if (!o.settings_file.empty()) {
        std::string why;
        if (!kdra_common::read_input(o.settings_file, 1024 * 1024, out.settings, why)) {
            error = "cannot read the settings file " + o.settings_file + ": " + why;
            return false;
        }
        out.secrets = kdra_common::settings_secrets(out.settings);
        return true;
    }
    std::string key;
    if (!o.key_file.empty()) {
        std::string why;
        // The key file is capped at 4 KiB. Surrounding whitespace is trimmed, so a trailing
        // newline is not part of the key, and a file of only whitespace is refused.
        if (!kdra_common::read_input(o.key_file, 4 * 1024, key, why)) {
            error = "cannot read the key file " + o.key_file + ": " + why;
            return false;
        }
        key = std::string(trim(key));
        if (key.empty()) {
            error = "the key file " + o.key_file + " holds no key";
            return false;
        }
    } else if (env_key && env_key[0]) {
        key = env_key;
    } else {
        error = "no API key: set kdra-key_file or kdra-settings in script-opts, or KDRA_API_KEY";
        return false;
    }
    // Settings are built from the key alone, and the key is the only secret.
    out.settings = kdra_common::settings_for_key(key);
    out.secrets = {key};
    return true;
}

} // namespace kdra_mpv
