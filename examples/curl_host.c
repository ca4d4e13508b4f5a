/* A host on libkdra_curl, linked at build time (pkg-config kdra kdra_curl, or
 * CMake kdra::kdra kdra::kdra_curl): validates an account and lists its
 * transfers over HTTP, each result after a line "@@ name". docs/host-guide.md
 * quotes its marked part, docs/answers.md its output against the loopback
 * service double.
 *
 *   curl_host API_KEY [SERVICE_ROOT]
 *
 * SERVICE_ROOT sends the service's requests elsewhere, for example to the
 * loopback service double: http://127.0.0.1:PORT/api/ */
#include <stdio.h>

#include <kdra/kdra.h>
#include <kdra/kdra_curl.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: curl_host API_KEY [SERVICE_ROOT]\n");
        return 64;
    }
    const char *service_root = argc > 2 ? argv[2] : NULL;
    char settings[512];
    snprintf(settings, sizeof settings, "{\"APIKey\":\"%s\"}", argv[1]); /* a plain key */

    /* [guide:curl] */
    kdra_curl_options opts;
    kdra_curl_options_init(&opts);  /* the defaults; change what you need */
    opts.rewrite_to = service_root; /* NULL: the real service */
    kdra_curl *http = kdra_curl_create(&opts);
    if (!http)
        return 69;                   /* libcurl could not start, or an option is out of range */
    kdra_set_io(kdra_curl_io(http)); /* process-wide, before any operation */

    char out[65536];
    int32_t rc = kdra_validate(settings, out, sizeof out);
    printf("@@ validate\n%d %s\n", (int)rc, rc == KDRA_OK ? "" : kdra_last_error());
    if (rc == KDRA_OK)
        rc = kdra_list(settings, "transfers", out, sizeof out);
    printf("@@ transfers\n%s\n", rc == KDRA_OK ? out : kdra_last_error());

    kdra_set_io(NULL); /* no operation may use the table any more */
    kdra_curl_destroy(http);
    /* [/guide:curl] */
    return rc == KDRA_OK ? 0 : 1;
}
