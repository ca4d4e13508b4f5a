// The built-in HTTP transport hook. This library ships no built-in transport:
// hosts install their own table (libkdra_curl is one) or select the fake.
#include "kdra_io_curl.h"

const kdra_io *kdra_io_curl() {
    return nullptr;
}
