/*
 * Writes lines to mpv's log through mp_client_get_log and mp_msg, looked up in the running process
 * when the object is built. If either is missing or no log handle comes back, write sends errors
 * and warnings to stderr and drops info and verbose lines.
 */
#include "mpv_log.h"

#include <dlfcn.h>

#include <cstdio>

namespace kdra_mpv {

namespace {

// mpv's message levels (common/msg.h), stable since mpv 0.3.
constexpr int level_error = 1;
constexpr int level_warn = 2;
constexpr int level_info = 3;
constexpr int level_verbose = 5;

} // namespace

mpv_log::mpv_log(mpv_handle *handle) {
    const char *name = mpv_client_name(handle);
    name_ = name ? name : "kdra";
    using get_log_fn = void *(*)(mpv_handle *);
    // RTLD_DEFAULT searches the process's global symbols, where the player program's exports are.
    auto get_log = reinterpret_cast<get_log_fn>(dlsym(RTLD_DEFAULT, "mp_client_get_log"));
    auto msg = reinterpret_cast<msg_fn>(dlsym(RTLD_DEFAULT, "mp_msg"));
    // msg_ is set only when all three lookups succeed, so mp_msg is never called with a null log.
    if (get_log && msg && (log_ = get_log(handle)))
        msg_ = msg;
}

void mpv_log::write(int level, const std::string &line) const {
    if (msg_)
        msg_(log_, level, "%s\n", line.c_str());
    else if (level <= level_warn)
        std::fprintf(stderr, "[%s] %s\n", name_.c_str(), line.c_str());
}

void mpv_log::error(const std::string &line) const {
    write(level_error, line);
}
void mpv_log::warn(const std::string &line) const {
    write(level_warn, line);
}
void mpv_log::info(const std::string &line) const {
    write(level_info, line);
}
void mpv_log::verbose(const std::string &line) const {
    write(level_verbose, line);
}

} // namespace kdra_mpv
