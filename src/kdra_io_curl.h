// Hook for a built-in HTTP transport.
#pragma once

#include "kdra/kdra.h"

// The built-in transport's table; this library ships none and answers NULL.
const kdra_io *kdra_io_curl();
