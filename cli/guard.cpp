/*
 * Wraps the command body so that any exception becomes exit status 70 with one line on stderr. A
 * run whose standard output fails to flush becomes 74, unless the body already returned a failure
 * status, which is then kept.
 */
#include "guard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace kdra_cli {

int guarded(int argc, char **argv, int (*body)(int, char **)) {
    int status;
    try {
        status = body(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("kdra: out of memory\n", stderr);
        return exit_software;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kdra: internal error: %s\n", e.what());
        return exit_software;
    } catch (...) {
        std::fputs("kdra: internal error\n", stderr);
        return exit_software;
    }
    // errno is cleared first, so a value left over from earlier calls is not reported as the cause
    // of the write failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        int err = errno;
        std::fprintf(stderr, "kdra: cannot write the output: %s\n",
                     err ? std::strerror(err) : "write error");
        return status == 0 ? exit_io : status;
    }
    return status;
}

} // namespace kdra_cli
