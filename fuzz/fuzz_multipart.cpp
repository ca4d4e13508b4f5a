// The upload framer: the input up to the first newline is the content type
// kdra hands over, the rest the body. Checks that a framed body holds the
// data whole and never the boundary it was framed with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "multipart.h"

using namespace kdra_host_detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    const size_t nl = in.find('\n');
    const std::string_view ctype = nl == std::string_view::npos ? in : in.substr(0, nl);
    const std::string_view body = nl == std::string_view::npos ? "" : in.substr(nl + 1);
    if (!is_bare_upload(ctype, body))
        return 0;
    // A predictable source first, so that inputs can hold its boundary.
    unsigned draw = 0;
    const random_source source = [&](unsigned char *buf, size_t len) {
        std::memset(buf, static_cast<int>(draw++ % 3), len);
        return true;
    };
    std::string framed, boundary;
    if (frame_upload(body, source, framed, boundary) != frame_status::ok)
        return 0;
    if (body.find(boundary) != std::string_view::npos || framed.find(body) == std::string::npos ||
        framed.compare(0, boundary.size() + 4, "--" + boundary + "\r\n") != 0)
        std::abort();
    return 0;
}
