// The built-in transport slot, which kdra_use_curl() selects.
#pragma once

#include "kdra/kdra.h"

// The built-in HTTP transport's table. This library ships none, so the slot
// answers NULL and kdra_use_curl() reports KDRA_E_NO_BUILTIN. Not to be
// confused with kdra_curl_io() in libkdra_curl, a host-side transport table
// that a host installs with kdra_set_io().
const kdra_io *kdra_io_builtin();
