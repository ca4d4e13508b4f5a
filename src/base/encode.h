// The encoders: JSON string literals and percent-encoding for URLs and
// form bodies. Each appender answers true, or false when memory is short.
#pragma once

#include "base/buf.h"

// A JSON string literal with quotes, or null for NULL. The text ends at its
// first NUL. Runs of plain bytes are copied whole; the quote, the backslash,
// control bytes and 0x7F are escaped; each ill-formed UTF-8 sequence (each
// maximal subpart of one) becomes U+FFFD, so the literal is always valid
// JSON text. A failure leaves the buffer as it was.
[[nodiscard]] bool kdra_buf_json_str(kdra_buf *b, const char *text);
// The same for at most n bytes of text (which still ends at a NUL).
[[nodiscard]] bool kdra_buf_json_strn(kdra_buf *b, const char *text, size_t n);
// The literal's content without the quotes; text must not be NULL.
[[nodiscard]] bool kdra_buf_json_chars(kdra_buf *b, const char *text, size_t n);
// "?" (or "&" once the text holds a "?"), name, "=", percent-encoded value.
[[nodiscard]] bool kdra_buf_query(kdra_buf *b, const char *name, const char *value);
// The form field name=<percent-encoded value> (value may be NULL).
[[nodiscard]] bool kdra_buf_form(kdra_buf *b, const char *name, const char *value);

// Percent-encodes all but A-Z a-z 0-9 - . _ ~ into a fresh malloc'd text,
// sized in a first pass. NULL or "" gives "". NULL when memory is short.
char *kdra_url_encode(const char *value);

// True for the bytes that percent-encoding leaves as they are.
bool kdra_url_unreserved(unsigned char c);
// The escape the JSON string writer writes for byte c, or NULL when c goes
// out as it is; a \u00XX escape is built in scratch.
const char *kdra_json_escape(unsigned char c, char (&scratch)[7]);
