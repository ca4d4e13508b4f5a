// Reading a whole file, for the host-side programs and the player plug-in.
#pragma once

#include <string>

namespace kdra_common {

// The file's bytes in `text`; false (text untouched) when it cannot be read.
bool read_file(const std::string &path, std::string &text);

} // namespace kdra_common
