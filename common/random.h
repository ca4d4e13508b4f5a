// Random bytes for host-side secrets and markers (the double's control
// token, upload boundaries), from the kernel's source.
#pragma once

#include <cstddef>

namespace kdra_common {

// Fills buf with len bytes from getrandom(2); false when the source failed.
bool random_bytes(unsigned char *buf, size_t len);

} // namespace kdra_common
