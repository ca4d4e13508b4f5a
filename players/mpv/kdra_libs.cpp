/*
 * Loads libkdra and libkdra_curl with dlopen and fills kdra_api with typed pointers to the exports
 * the plug-in calls. search_dirs builds the ordered folder list from the plug-in's resolved
 * location plus KDRA_MPV_LIBDIR. find_lib picks the first folder that holds a soname and otherwise
 * falls back to the bare soname. load opens libkdra first, then libkdra_curl, then resolves each
 * export, stopping at the first failure with one line in error; the destructor closes whatever was
 * opened.
 */
#include "kdra_libs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#ifndef KDRA_MPV_LIBDIR
#define KDRA_MPV_LIBDIR "/usr/local/lib"
#endif

namespace kdra_mpv {

namespace {

namespace fs = std::filesystem;

constexpr const char *kdra_soname = "libkdra.so.1";
constexpr const char *curl_soname = "libkdra_curl.so.1";

// The plug-in's own file, links resolved.
fs::path plugin_dir() {
    Dl_info info{};
    // dladdr on a function of this module names the shared object that holds it, the plug-in file
    // itself; on failure the empty path makes search_dirs skip both plug-in-relative folders.
    if (!dladdr(reinterpret_cast<void *>(&kdra_libs::search_dirs), &info) || !info.dli_fname)
        return {};
    std::error_code ec;
    // Symlinks are resolved, so a linked plug-in is searched beside its real file.
    fs::path real = fs::canonical(info.dli_fname, ec);
    return ec ? fs::path() : real.parent_path();
}

void *open_lib(const std::string &path, std::string &error) {
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the exports out of the global namespace, so they are reached only through dlsym.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
    }
    return h;
}

// `name` in the first search folder that has it, else the bare soname.
std::string find_lib(const char *name) {
    for (const std::string &dir : kdra_libs::search_dirs()) {
        fs::path candidate = fs::path(dir) / name;
        // Only existence is checked: a file that exists but cannot load fails in open_lib and does
        // not fall through to the next folder.
        if (access(candidate.c_str(), F_OK) == 0)
            return candidate.string();
    }
    // A bare soname leaves the search to the system loader's own rules.
    return name;
}

template <typename T> bool resolve(void *h, const char *name, T &slot, std::string &error) {
    slot = reinterpret_cast<T>(dlsym(h, name));
    if (!slot)
        error = std::string("the loaded library lacks the export ") + name;
    return slot != nullptr;
}

} // namespace

std::vector<std::string> kdra_libs::search_dirs() {
    std::vector<std::string> dirs;
    fs::path here = plugin_dir();
    if (!here.empty()) {
        dirs.push_back(here.string());
        // Example: a plug-in in /x/lib/kdra/mpv gives /x/lib.
        dirs.push_back((here / ".." / "..").lexically_normal().string());
    }
    dirs.push_back(KDRA_MPV_LIBDIR);
    return dirs;
}

std::unique_ptr<kdra_libs> kdra_libs::load(std::string &error) {
    std::unique_ptr<kdra_libs> libs(new kdra_libs());
    libs->kdra_path_ = find_lib(kdra_soname);
    // On either failure the object is dropped, and its destructor closes the handle already
    // opened.
    if (!(libs->kdra_ = open_lib(libs->kdra_path_, error)))
        return nullptr;
    if (!(libs->curl_ = open_lib(find_lib(curl_soname), error)))
        return nullptr;
    kdra_api &a = libs->api_;
    void *k = libs->kdra_;
    void *c = libs->curl_;
    // The && chain stops at the first missing export, so error names only that one.
    bool ok = resolve(k, "kdhnd_get", a.kdhnd_get, error) &&
              resolve(k, "kdra_base_url", a.kdra_base_url, error) &&
              resolve(k, "kdra_result_json", a.kdra_result_json, error) &&
              resolve(k, "kdra_last_error", a.kdra_last_error, error) &&
              resolve(k, "kdra_redact", a.kdra_redact, error) &&
              resolve(c, "kdra_curl_options_init", a.kdra_curl_options_init, error) &&
              resolve(c, "kdra_curl_create", a.kdra_curl_create, error) &&
              resolve(c, "kdra_curl_io", a.kdra_curl_io, error) &&
              resolve(c, "kdra_curl_destroy", a.kdra_curl_destroy, error);
    return ok ? std::move(libs) : nullptr;
}

kdra_libs::~kdra_libs() {
    // Handles are closed in the reverse of the order load opened them.
    if (curl_)
        dlclose(curl_);
    if (kdra_)
        dlclose(kdra_);
}

} // namespace kdra_mpv
