// The bytes behind the double's links, with single byte ranges (players seek).
#pragma once

#include <cstdint>
#include <string>

#include "account.h"

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace kdra_double {

// Decimal digits to a number, saturating at the largest; false when `text`
// is empty or holds anything but digits.
bool decimal(const std::string &text, uint64_t &out);

// How to answer a request for `size` bytes that carries `range` as its Range
// header ("" when none).
struct range_plan {
    int status = 200; // 200 (whole), 206 (a part) or 416 (unsatisfiable)
    uint64_t first = 0;
    uint64_t length = 0;
};

// One range "bytes=a-b", "bytes=a-" or "bytes=-n" (unit case-insensitive)
// gives 206, or 416 when it starts at or past the end. A header that is not
// one well-formed byte range (several ranges among them) is ignored: 200
// with the whole body, as HTTP allows.
range_plan plan_range(const std::string &range, uint64_t size);

// Answers a GET or HEAD of `body`: 200, 206 or 416 with Accept-Ranges,
// Content-Length and Content-Range as HTTP wants them; 404 when its file on
// disk is gone. Bytes are read as they are sent, never held whole. The
// caller clears httplib's own parse of the ranges (req.ranges) first.
void serve_link(const httplib::Request &req, httplib::Response &res, const link_body &body);

} // namespace kdra_double
