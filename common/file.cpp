/*
 * Reads a whole input into memory under a byte limit, either from standard input or from a path
 * that is opened and then checked as a regular file. read_input does the checks and hands the
 * descriptor to read_all, which loops until end of file, while fd_owner closes the opened
 * descriptor on every return. size_text formats the limit for the error messages.
 */
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kdra_common {

namespace {

struct fd_owner {
    int fd = -1;
    ~fd_owner() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool read_all(int fd, size_t limit, std::string &text, std::string &error) {
    text.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An interrupted read is retried rather than reported as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        // Checked before appending, so text never grows past limit; this also caps standard input,
        // whose size is not known in advance, and a file that grew after fstat. On a false return,
        // text keeps whatever was read so far.
        if (text.size() + static_cast<size_t>(n) > limit) {
            error = "larger than " + size_text(limit);
            return false;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

std::string size_text(size_t bytes) {
    // Only exact multiples take a unit: 2097152 gives "2 MiB" and 2048 gives "2 KiB", but 1536
    // gives "1536 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return std::to_string(bytes / (1024 * 1024)) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

bool read_input(const std::string &path, size_t limit, std::string &text, std::string &error) {
    if (path == "-")
        return read_all(STDIN_FILENO, limit, text, error);
    // Not blocking, so that opening a pipe with no writer cannot hang before
    // it is refused.
    fd_owner f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (f.fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The type is checked on the opened descriptor, so it describes the same file that is then
    // read.
    if (::fstat(f.fd, &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a directory";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is not a regular file (give - to read standard input)";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        error = "larger than " + size_text(limit);
        return false;
    }
    return read_all(f.fd, limit, text, error);
}

} // namespace kdra_common
