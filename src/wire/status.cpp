// HTTP status to result code.
#include "wire/status.h"

#include "base/result.h"

// Ranges are inclusive and checked top to bottom: 299 gives KDRA_OK, while 300, 400 and 0 fall
// through to KDRA_E_FAILED.
int kdra_map_status(long status) {
    if (status >= 200 && status <= 299)
        return KDRA_OK;
    if (status == 401 || status == 403)
        return KDRA_E_AUTH;
    if (status == 404)
        return KDRA_E_NOT_FOUND;
    if (status == 429)
        return KDRA_E_LIMIT;
    if (status >= 500 && status <= 599)
        return KDRA_E_TRANSPORT;
    return KDRA_E_FAILED;
}
