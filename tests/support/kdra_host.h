// Loads libkdra the way a host does (dlopen, exports looked up by name) and
// keeps the typed function pointers. One loaded copy per process.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "kdra/kdra.h"

struct kdra_api {
#define KDRA_FN(name) decltype(&::name) name = nullptr;
#include "kdra_exports.inc"
#undef KDRA_FN
};

// The loaded library; aborts the test binary when it cannot be loaded, since
// nothing else can run then.
inline const kdra_api &kdra() {
    static const kdra_api api = [] {
        kdra_api a;
        void *lib = dlopen(KDRA_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            std::fprintf(stderr, "cannot load %s: %s\n", KDRA_LIB_PATH, dlerror());
            std::abort();
        }
#define KDRA_FN(name)                                                                              \
    a.name = reinterpret_cast<decltype(a.name)>(dlsym(lib, #name));                                \
    if (!a.name) {                                                                                 \
        std::fprintf(stderr, "export %s missing\n", #name);                                        \
        std::abort();                                                                              \
    }
#include "kdra_exports.inc"
#undef KDRA_FN
        return a;
    }();
    return api;
}
