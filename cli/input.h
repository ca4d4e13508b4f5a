// The command's input files: read whole, within a size limit, from a regular
// file or from standard input ("-").
#pragma once

#include <cstddef>
#include <string>

namespace kdra_cli {

// What the settings may weigh: the library's own limit.
inline constexpr size_t settings_limit = 1024 * 1024;
// A fake-transport script.
inline constexpr size_t script_limit = 8 * 1024 * 1024;
// A file that holds an API key.
inline constexpr size_t key_file_limit = 4096;

// Reads `path` ("-": standard input) into `text`. A path must name a regular
// file; a directory, a device or a pipe is refused (standard input may be
// anything). More than `limit` bytes is refused without reading further.
// False with the reason in `error` ("it is a directory", ...).
bool read_input(const std::string &path, size_t limit, std::string &text, std::string &error);

// "1 MiB", "8 MiB", "4 KiB", or a count of bytes.
std::string size_text(size_t bytes);

} // namespace kdra_cli
