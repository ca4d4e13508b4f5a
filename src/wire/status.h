// What an HTTP status means as a result code.
#pragma once

// 2xx KDRA_OK, 401/403 KDRA_E_AUTH, 404 KDRA_E_NOT_FOUND, 429 KDRA_E_LIMIT,
// 5xx KDRA_E_TRANSPORT, anything else KDRA_E_FAILED.
int kdra_map_status(long status);
