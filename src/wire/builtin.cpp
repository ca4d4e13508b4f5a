// The built-in transport slot. This library ships no built-in transport:
// hosts install their own table (libkdra_curl is one) or select the fake.
#include "wire/builtin.h"

const kdra_io *kdra_io_builtin() {
    return nullptr;
}
