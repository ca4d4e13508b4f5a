// What kdra_curl reads from a response: lines up to "\n" are header lines
// (the first is taken as the URL fetched, the last as the resolved target),
// and the verdict on the Location they leave behind must never follow a
// scheme other than http or https, nor go from https to http.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fetch_rules.h"

using namespace kdra_curl_detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    std::string_view first, last;
    std::string location;
    for (size_t pos = 0; pos < in.size();) {
        size_t end = in.find('\n', pos);
        end = end == std::string_view::npos ? in.size() : end + 1;
        const std::string_view line = in.substr(pos, end - pos);
        if (first.empty())
            first = line;
        last = line;
        read_header_line(line, location);
        pos = end;
    }
    (void)host_of(first);
    (void)host_of(location);
    for (long status : {200L, 302L, 307L}) {
        for (bool allow : {false, true}) {
            const redirect_verdict v = judge_redirect(status, location, first, last, allow);
            if (v != redirect_verdict::follow)
                continue;
            if (scheme_of(last) == scheme::other)
                std::abort();
            if (!allow && scheme_of(first) == scheme::https && scheme_of(last) == scheme::http)
                std::abort();
        }
    }
    (void)limits_for_hop(static_cast<long>(size) - 1, static_cast<long>(size) - 2);
    return 0;
}
