// The command's outermost frame: whatever goes wrong ends in an exit status
// and one line on stderr, never in an abort.
#pragma once

namespace kdra_cli {

// Out of memory or another failure inside the command itself.
inline constexpr int exit_software = 70;
// The output could not be written (a full disk, a closed pipe).
inline constexpr int exit_io = 74;

// Runs body(argc, argv) and returns its exit status. An exception becomes
// exit_software with "kdra: out of memory" or "kdra: internal error: ...";
// a successful run whose output could not be written becomes exit_io.
int guarded(int argc, char **argv, int (*body)(int, char **));

} // namespace kdra_cli
