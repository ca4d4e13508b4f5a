/*
 * Loads one copy of libkdra with dlopen and fills an api table by looking up every export named in
 * KDRA_CLI_EXPORTS. The library object owns the handle and closes it on destruction, so the
 * pointers in its table are usable only while it lives. locate() picks the path: an explicit one,
 * else $KDRA_LIBRARY, else the default_paths candidates in order.
 */
#include "library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef KDRA_CLI_LIBDIR_REL
#define KDRA_CLI_LIBDIR_REL "../lib"
#endif
#ifndef KDRA_CLI_SONAME
#define KDRA_CLI_SONAME "libkdra.so.1"
#endif

namespace kdra_cli {

namespace fs = std::filesystem;

std::unique_ptr<library> library::open(const std::string &path, std::string &error) {
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than at a
    // later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    // The object exists before the lookups, so an early return on a missing export closes the
    // handle through the destructor.
    std::unique_ptr<library> lib(new library(handle, path));
#define KDRA_CLI_RESOLVE(name)                                                                     \
    lib->api_.name = reinterpret_cast<decltype(lib->api_.name)>(dlsym(handle, #name));             \
    if (!lib->api_.name) {                                                                         \
        error = path + " is not libkdra: it lacks the export " #name;                              \
        return nullptr;                                                                            \
    }
    KDRA_CLI_EXPORTS(KDRA_CLI_RESOLVE)
#undef KDRA_CLI_RESOLVE
    return lib;
}

std::vector<std::string> library::default_paths() {
    std::vector<std::string> paths;
    std::error_code ec;
    // On Linux /proc/self/exe names this program's file; when it cannot be read, only the bare
    // soname is tried.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path dir = self.parent_path();
        paths.push_back((dir / KDRA_CLI_SONAME).string());
        paths.push_back((dir / KDRA_CLI_LIBDIR_REL / KDRA_CLI_SONAME).lexically_normal().string());
    }
    paths.push_back(KDRA_CLI_SONAME);
    return paths;
}

std::unique_ptr<library> library::locate(const std::string &explicit_path, std::string &error) {
    if (!explicit_path.empty())
        return open(explicit_path, error);
    if (const char *env = std::getenv("KDRA_LIBRARY"); env && env[0])
        return open(env, error);
    for (const std::string &candidate : default_paths()) {
        // A file that is there but does not load is reported as it is; a
        // missing one just moves on to the next place.
        if (candidate.find('/') != std::string::npos && access(candidate.c_str(), F_OK) != 0)
            continue;
        // The first candidate that exists decides the result, whether it loads or not. A bare
        // soname has no slash, skips the existence check and is left to the loader's search.
        return open(candidate, error);
    }
    error = "cannot find " KDRA_CLI_SONAME "; give its path with --library";
    return nullptr;
}

library::~library() {
    // open() returns before constructing when dlopen fails, so a constructed object normally holds
    // a handle.
    if (handle_)
        dlclose(handle_);
}

} // namespace kdra_cli
