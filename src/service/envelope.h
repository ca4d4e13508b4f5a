// The service's envelope: its "status", and the mapping of its error words
// to result codes.
#pragma once

#include <cstddef>

#include "base/json.h"

// Parses the answer and checks its "status". On KDRA_OK the caller owns
// *doc_out (free with yyjson_doc_free) and *root_out is its root object; on
// failure both are NULL and msg holds "Premiumize error..." or a shape
// complaint. secret (the account's key, or NULL) is masked in the service's
// message before the message is cut to msg_cap.
int kdra_parse_envelope(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                        char *msg, size_t msg_cap, const char *secret = nullptr);
// The same, with the failure line prefixed by label and ": ".
int kdra_parse_success(const char *text, size_t len, yyjson_doc **doc_out, yyjson_val **root_out,
                       const char *label, char *msg, size_t msg_cap, const char *secret = nullptr);
// What an answer's envelope maps to: KDRA_OK for a success, else the result
// code kdra_parse_envelope would give (KDRA_E_FAILED when root is no object
// or has no "status" string). Writes no message.
int kdra_envelope_code(yyjson_val *root);
