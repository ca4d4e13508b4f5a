// Masking of credentials in URLs, free text and messages before they are
// shown to anyone.
#pragma once

#include <cstddef>

// Writes url with its user information dropped and every "apikey" value
// replaced by "***" into out, cut to out_cap - 1 bytes plus a NUL. out_cap 0
// writes nothing; url NULL gives "".
void kdra_redact_into(const char *url, char *out, size_t out_cap);

// Masks credentials in a line of free text, such as a transport's error
// line, wherever they stand: a URL loses its user information, every
// "apikey" value after "?" or "&" (or opening a word) becomes "***", and so
// does the token after "Bearer ". Cut to out_cap - 1 bytes; nothing of a
// value is written before it is judged, so a cut never shows part of one.
// Needs no memory.
void kdra_redact_text(const char *text, char *out, size_t out_cap);

// Masks the account's key in a message, in place, with one "*" per byte:
// the key as it is and percent-encoded as URLs and form bodies carry it (hex
// digits in either case), and a tail of the text that is a leading part of
// either form, of at least 4 bytes, as a cut at a length limit leaves it.
// Keys of 1 to 3 bytes are too short to tell from ordinary text and stay.
// text or key NULL: nothing.
void kdra_scrub(char *text, const char *key);

// Masks the key in the string values of len bytes of JSON output, in place:
// as kdra_scrub, and also as the JSON string writer escapes it, but without
// the tail rule (the output is never cut). Member names, numbers and
// literals stay as they are, so the output stays the same JSON. Needs no
// memory.
void kdra_scrub_json(char *text, size_t len, const char *key);
