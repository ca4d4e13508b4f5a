// Readable renderings of the library's JSON answers; text from the answers
// is made visible (see visible.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kdra_cli {

// "-" for no size (-1), "512 B", "1.5 KiB", ... "2.0 TiB".
std::string human_size(int64_t bytes);

// A listing as a table (KIND, NAME, SIZE, LOCATOR); null when the text is not
// a listing.
std::optional<std::string> format_listing(std::string_view json);

// The validation answer: "ok: Premiumize account, ID ...". `generated` says
// that the settings carry no "ID", so the library made this one up.
std::optional<std::string> format_validation(std::string_view json, bool generated);

// The stream answer: url, name and size lines.
std::optional<std::string> format_stream(std::string_view json);

// The download answer, instant or plain; `removed` says that the transfer was
// to be removed again when nothing was instant.
std::optional<std::string> format_download(std::string_view json, bool removed);

} // namespace kdra_cli
