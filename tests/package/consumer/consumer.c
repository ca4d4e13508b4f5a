/* Links libkdra, libkdra_curl and libkdra_host like any library: installs
 * the HTTP transport, frames an upload, then validates through the fake
 * transport (no network). */
#include <stdio.h>
#include <string.h>

#include <kdra/kdra.h>
#include <kdra/kdra_curl.h>
#include <kdra/kdra_host.h>

/* Reports the failed step on stderr and returns 1, which main passes on as the exit status. */
static int fail(const char *what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

int main(void) {
    if (strcmp(kdra_version(), "1.0.0") != 0)
        return fail("unexpected kdra_version");

    /* The 8 bytes "d4:infoe" are framed as an upload; its content type must be multipart form data
       that names a boundary. */
    kdra_host_upload up;
    if (kdra_host_frame_upload("d4:infoe", 8, &up) != KDRA_HOST_OK ||
        strncmp(up.content_type, "multipart/form-data; boundary=", 30) != 0)
        return fail("kdra_host_frame_upload failed");
    kdra_host_upload_free(&up);

    kdra_curl *http = kdra_curl_create(NULL);
    if (!http)
        return fail("kdra_curl_create failed");
    /* On refusal, the curl handle is destroyed here, since no later step will release it. */
    if (kdra_set_io(kdra_curl_io(http)) != KDRA_OK) {
        kdra_curl_destroy(http);
        return fail("kdra_set_io refused the curl table");
    }

    /* The fake is scripted for the exact URL the library builds from its base URL, so
       kdra_validate is answered without any network. out must hold the reply text. */
    char url[512];
    snprintf(url, sizeof url, "%saccount/info?apikey=pkg-key-1", kdra_base_url());
    kdra_fake_set("GET", url, 200, "{\"status\":\"success\"}");
    kdra_use_fake();
    char out[256];
    int32_t rc = kdra_validate("{\"APIKey\":\"pkg-key-1\",\"ID\":\"pkg\"}", out, sizeof out);
    /* The transport is reset before the curl handle its table came from is destroyed. */
    kdra_set_io(NULL);
    kdra_curl_destroy(http);
    /* Both KDRA_OK and the exact reply text are required; the reply echoes the given ID and names
       the runtime type. */
    if (rc != KDRA_OK || strcmp(out, "{\"RuntimeType\":\"Premiumize\",\"ID\":\"pkg\"}") != 0) {
        fprintf(stderr, "consumer: validate answered %d %s\n", (int)rc, out);
        return 1;
    }
    puts("consumer ok");
    return 0;
}
