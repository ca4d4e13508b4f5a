// The service's error answers and the double's fault switches.
#pragma once

#include <string>

#include "service_double.h"

namespace httplib {
struct Response;
} // namespace httplib

namespace kdra_double {

// {"status":"error","message":...,"code":...}; no "code" when `code` is "".
std::string error_envelope(const std::string &message, const std::string &code = "");

// HTTP 200 with the error envelope, as the service refuses a request.
void refuse(httplib::Response &res, const std::string &code, const std::string &message);

bool is_documented_code(const std::string &code);

// Makes `res` the service's answer for a documented error code: HTTP 200
// with its envelope, or HTTP 500 for "unknown_error" (a crash). False for a
// code the service does not document.
bool answer_code(const std::string &code, httplib::Response &res);

// Sets the fault member `key` ("status", "delay_ms", "malformed", "drop",
// "times", "code", "crash") from `value` ("" for a bare switch). Throws
// std::runtime_error naming what is wrong.
void set_fault_member(fault &f, const std::string &key, const std::string &value);

// Answers as `f` says, its delay being over: a dropped connection, or a
// status and body of the fault. False when the endpoint answers as usual.
bool answer_fault(const fault &f, httplib::Response &res);

} // namespace kdra_double
