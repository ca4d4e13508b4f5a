// Masking of credentials in URLs before they are shown to anyone.
#pragma once

#include <cstddef>

// Writes url with its user information dropped and every "apikey" value
// replaced by "***" into out, cut to out_cap - 1 bytes plus a NUL. out_cap 0
// writes nothing; url NULL gives "".
void kdra_redact_into(const char *url, char *out, size_t out_cap);
