// The scripted in-process transport.
#pragma once

#include "kdra/kdra.h"

// The fake's constant transport table.
const kdra_io *kdra_io_fake();
