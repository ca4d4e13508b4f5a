// The result codes every layer returns are the public enum kdra_result
// (KDRA_OK, KDRA_E_AUTH, ...); internal helpers that can only succeed or
// fail answer bool instead, so that their failure is never read as a code.
// Beside the codes: the messages that recur, each written once.
#pragma once

#include <cstddef>

#include "kdra/kdra.h"

inline constexpr const char *kdra_msg_no_memory = "out of memory";
inline constexpr const char *kdra_msg_no_transport = "no transport";
inline constexpr const char *kdra_msg_transport_failure = "transport failure";
inline constexpr const char *kdra_msg_no_entry = "entry has no locator/link/path/id";
inline constexpr const char *kdra_msg_buffer_small = "output buffer too small";

// Writes kdra_msg_no_memory into msg and answers KDRA_E_FAILED.
int kdra_no_memory(char *msg, size_t msg_cap);
