/* A minimal host: load libkdra with dlopen, look the exports up by name,
 * select the fake transport, script one answer, validate, read the result. */
#include <dlfcn.h>
#include <stdio.h>

#include "kdra/kdra.h"

#define LOOKUP(lib, name) ((__typeof__(&name))dlsym(lib, #name))

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "libkdra.so.1";
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    __typeof__(&kdra_use_fake) use_fake = LOOKUP(lib, kdra_use_fake);
    __typeof__(&kdra_fake_set) fake_set = LOOKUP(lib, kdra_fake_set);
    __typeof__(&kdra_validate) validate = LOOKUP(lib, kdra_validate);
    __typeof__(&kdra_last_error) last_error = LOOKUP(lib, kdra_last_error);
    if (!use_fake || !fake_set || !validate || !last_error) {
        fprintf(stderr, "%s lacks the kdra exports\n", path);
        dlclose(lib);
        return 1;
    }

    /* [guide:minimal] */
    /* Script the service's answer to the account check (a URL relative to
     * kdra_base_url()), select the fake transport, then validate. */
    fake_set("GET", "account/info?apikey=demo-key", 200,
             "{\"status\":\"success\",\"customer_id\":\"1\"}");
    use_fake();

    char out[1024];
    int32_t rc = validate("{\"APIKey\":\"demo-key\",\"ID\":\"account-1\"}", out, sizeof out);
    printf("kdra_validate -> %d\n%s\n", (int)rc, out);
    if (rc != KDRA_OK)
        fprintf(stderr, "error: %s\n", last_error());
    /* [/guide:minimal] */
    dlclose(lib);
    return rc == KDRA_OK ? 0 : 1;
}
