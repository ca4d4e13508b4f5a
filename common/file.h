// Reading whole files, for the host-side programs and the player plug-in.
#pragma once

#include <cstddef>
#include <string>

namespace kdra_common {

// Reads `path` ("-": standard input) into `text`, for input that may be
// hostile. A path must name a regular file; a directory, a device such as
// /dev/zero or a pipe is refused (standard input may be anything). More than
// `limit` bytes is refused without reading further. False with the reason in
// `error` ("it is a directory", "larger than 1 MiB", or the system's).
bool read_input(const std::string &path, size_t limit, std::string &text, std::string &error);

// "1 MiB", "8 MiB", "4 KiB", or a count of bytes.
std::string size_text(size_t bytes);

} // namespace kdra_common
