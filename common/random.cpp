/*
 * Fills a buffer from getrandom, looping because a call may return fewer bytes than asked and
 * retrying when a signal interrupts it.
 */
#include "random.h"

#include <sys/random.h>

#include <cerrno>

namespace kdra_common {

bool random_bytes(unsigned char *buf, size_t len) {
    while (len > 0) {
        const ssize_t n = getrandom(buf, len, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace kdra_common
