// The API key in a host's settings, and the masking of it in everything a
// host prints or logs. Shared by the kdra command and the player plug-in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kdra_common {

// Settings JSON for a bare API key: {"APIKey":"..."}.
std::string settings_for_key(std::string_view key);

// The texts of a settings JSON that must never be shown: its "APIKey" and
// "ClientSecret" values, trimmed of blanks as the library trims them.
std::vector<std::string> settings_secrets(std::string_view settings);

// Replaces every occurrence of the secrets (and of their percent-encoded
// forms) with asterisks. Secrets of up to 3 characters are left alone, as
// the library leaves them: they would mask ordinary text.
class key_mask {
  public:
    key_mask() = default;
    explicit key_mask(std::vector<std::string> secrets);
    std::string apply(std::string text) const;

  private:
    std::vector<std::string> secrets_;
};

} // namespace kdra_common
