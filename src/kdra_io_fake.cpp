// Placeholder until the fake transport is built.
#include "kdra_io_fake.h"
// Answers NULL, so no fake transport table can be selected.
const kdra_io *kdra_io_fake() { return nullptr; }
extern "C" {
KDRA_API void kdra_fake_reset(void) {}
// Scripting calls refuse with -8 and record nothing; the queries answer 0 or a static empty text.
KDRA_API int32_t kdra_fake_set(const char *, const char *, int32_t, const char *) { return -8; }
KDRA_API int32_t kdra_fake_fail(const char *, const char *, const char *) { return -8; }
KDRA_API int32_t kdra_fake_calls(const char *, const char *) { return 0; }
KDRA_API const char *kdra_fake_last_body(const char *) { return ""; }
KDRA_API const char *kdra_fake_last_url(void) { return ""; }
}
