// Masking of credentials in URLs, free text and messages before they are
// shown to anyone.
#pragma once

#include <cstddef>

// Writes url with its user information dropped and every "apikey" value
// replaced by "***" into out, cut to out_cap - 1 bytes plus a NUL. out_cap 0
// writes nothing; url NULL gives "".
void kdra_redact_into(const char *url, char *out, size_t out_cap);

// Masks credentials in a line of free text, such as a transport's error
// line: every blank-separated word is masked like a URL (wherever in the word
// the URL starts), and a word that is itself an "apikey=" parameter loses its
// value. Cut to out_cap - 1 bytes; when memory is short the text is replaced
// by "transport failure" rather than shown unmasked.
void kdra_redact_text(const char *text, char *out, size_t out_cap);

// Masks every occurrence of key (when longer than 3 characters) in text with
// as many "*".
void kdra_scrub(char *text, const char *key);
