// `kdra demo`: a guided tour of the library on its fake transport.
#pragma once

#include "library.h"

namespace kdra_cli {

// The bundled account script (JSON), built into the program.
extern const char demo_script[];

// The API key the bundled script expects.
inline constexpr const char *demo_api_key = "demo-6Yb3-Qe8t-W2kp";

// Runs the tour, printing each step; returns the exit status.
int run_demo(const library &lib);

} // namespace kdra_cli
