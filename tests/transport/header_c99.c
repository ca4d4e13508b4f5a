/* The host-side headers compile as strict C99. */
#include "kdra/kdra_curl.h"
#include "kdra/kdra_host.h"

int header_check(void);
int header_check(void) {
    kdra_host_upload up = {0};
    kdra_curl_options o;
    kdra_curl_options_init(&o);
    return (int)up.body_len + (int)o.max_redirects + KDRA_HOST_OK;
}
