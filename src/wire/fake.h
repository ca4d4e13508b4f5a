// The scripted in-process transport. Its rules answer requests by method and
// exact URL; the exported kdra_fake_* controls sit on the functions below.
#pragma once

#include <cstdint>

#include "kdra/kdra.h"

// The fake's constant transport table.
const kdra_io *kdra_io_fake();

// Drops every rule and counter and the last URL.
void kdra_fake_clear();
// Scripts the pair (method, url): an answer with a status, or, when fail_text
// is set, a transport failure with that text. Counters are kept. KDRA_OK,
// KDRA_E_ARGUMENT (method not "GET"/"POST", url NULL) or KDRA_E_BUFFER.
int32_t kdra_fake_script(const char *method, const char *url, int32_t status, const char *answer,
                         const char *fail_text);
// Hits of the rules for url (method NULL: every method); url NULL: every
// request since the last clear.
int32_t kdra_fake_hits(const char *method, const char *url);
// Heap copies (the caller frees): the last non-empty body posted to url, or
// NULL; the URL of the last request ("" when none), NULL when memory is short.
char *kdra_fake_body_copy(const char *url);
char *kdra_fake_last_url_copy();
