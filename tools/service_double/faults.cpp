/*
 * Holds the service's documented error codes and turns them, and the double's fault switches, into
 * HTTP answers. parse_fault splits a spec such as "status=503,malformed" into items that
 * set_fault_member applies one at a time. Each value is checked by number or against the code
 * table, and errors are thrown as std::runtime_error. answer_fault then shapes the response: a
 * drop cuts the body short; otherwise code, status and malformed are applied in that order. refuse
 * and error_envelope give the endpoints the same envelope for ordinary refusals.
 */
#include "faults.h"

#include <httplib.h>

#include "text.h"

#include <limits>
#include <stdexcept>

namespace kdra_double {
namespace {

// The service's stable error codes, with a message in its manner. Every
// code comes with HTTP 200 but "unknown_error", the answer of a crash.
struct documented_code {
    const char *code;
    const char *message;
    int http_status;
};

// find_code matches codes exactly, case included. documented_codes lists them in this order.
constexpr documented_code kCodes[] = {
    {"link_generation_failed", "Link generation failed, please try again", 200},
    {"transient_error", "Temporary failure, please try again", 200},
    {"service_down", "The target service is down", 200},
    {"service_limit_reached", "Daily limit for this service reached", 200},
    {"account_limit_reached", "Fair use points exhausted", 200},
    {"rate_limit_reached", "Too many API requests, slow down", 200},
    {"semi_permanent_error", "Please try again later", 200},
    {"service_unsupported", "This service is not supported", 200},
    {"not_found", "Not found", 200},
    {"authentication_failed", "Not logged in", 200},
    {"permission_denied", "Permission denied", 200},
    {"invalid_request", "Invalid request", 200},
    {"permanent_error", "Request failed", 200},
    {"unknown_error", "Internal server error", 500},
};

const documented_code *find_code(const std::string &code) {
    for (const documented_code &c : kCodes)
        if (code == c.code)
            return &c;
    return nullptr;
}

int number(const std::string &key, const std::string &value) {
    // A key given without "=value" arrives as "" and counts as 1, which turns a switch on or sets
    // status or times to 1.
    if (value.empty())
        return 1; // a bare switch
    size_t used = 0;
    long n = -1;
    try {
        // used must cover the whole value, so "12x" stops at 2 and is refused, as are negatives
        // and values above INT_MAX. Text stol cannot read throws, and that is mapped to the same
        // refusal. stol skips leading whitespace, so " 5" still gives 5.
        n = std::stol(value, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != value.size() || n < 0 || n > std::numeric_limits<int>::max())
        throw std::runtime_error("fault " + key + " wants a number, not \"" + value + "\"");
    return static_cast<int>(n);
}

} // namespace

std::vector<std::string> documented_codes() {
    std::vector<std::string> out;
    for (const documented_code &c : kCodes)
        out.push_back(c.code);
    return out;
}

bool is_documented_code(const std::string &code) {
    return find_code(code) != nullptr;
}

std::string error_envelope(const std::string &message, const std::string &code) {
    std::string out = "{\"status\":\"error\",\"message\":" + kdra_common::json_quote(message);
    // With an empty code, the envelope has only status and message.
    if (!code.empty())
        out += ",\"code\":" + kdra_common::json_quote(code);
    return out + "}";
}

void refuse(httplib::Response &res, const std::string &code, const std::string &message) {
    // The refusal keeps HTTP 200, so the error shows only in the body.
    res.status = 200;
    res.set_content(error_envelope(message, code), "application/json");
}

bool answer_code(const std::string &code, httplib::Response &res) {
    const documented_code *c = find_code(code);
    if (!c)
        return false;
    res.status = c->http_status;
    res.set_content(error_envelope(c->message, c->code), "application/json");
    return true;
}

// crash=1 sets code to "unknown_error" and crash=0 clears any code. Items apply in order, so a
// later code or crash overrides an earlier one.
void set_fault_member(fault &f, const std::string &key, const std::string &value) {
    if (key == "status")
        f.status = number(key, value);
    else if (key == "delay_ms")
        f.delay_ms = number(key, value);
    else if (key == "malformed")
        f.malformed = number(key, value) != 0;
    else if (key == "drop")
        f.drop = number(key, value) != 0;
    else if (key == "times")
        f.times = number(key, value);
    else if (key == "crash")
        f.code = number(key, value) != 0 ? "unknown_error" : "";
    else if (key == "code" && is_documented_code(value))
        f.code = value;
    else if (key == "code")
        throw std::runtime_error("\"" + value + "\" is not a code the service documents");
    else
        throw std::runtime_error("no fault \"" + key + "\"");
}

fault parse_fault(const std::string &spec) {
    fault f;
    size_t pos = 0;
    // pos <= size lets the item after the last comma be read. Empty items, from ",," or an empty
    // spec, are skipped. An item without '=' gets the value "", and "=5" has the key "", which
    // throws.
    while (pos <= spec.size()) {
        size_t comma = spec.find(',', pos);
        if (comma == std::string::npos)
            comma = spec.size();
        const std::string item = spec.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        if (!item.empty())
            set_fault_member(f, item.substr(0, eq),
                             eq == std::string::npos ? "" : item.substr(eq + 1));
        pos = comma + 1;
    }
    return f;
}

bool answer_fault(const fault &f, httplib::Response &res) {
    if (f.drop) {
        // Promise a body, send half of it, then give up: the client sees the
        // connection close in the middle of the answer.
        res.status = 200;
        // Declares a 64-byte body but writes only the first 20 bytes of a success object, then
        // returns false so httplib stops sending.
        res.set_content_provider(64, "application/json",
                                 [](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset == 0)
                                         sink.write("{\"status\":\"success\",", 20);
                                     return false;
                                 });
        return true;
    }
    // delay_ms and times alone do not change the answer here.
    if (f.status == 0 && !f.malformed && f.code.empty())
        return false;
    res.status = 200;
    // The code sets status and envelope first, and an explicit status overrides it:
    // code=not_found,status=503 gives HTTP 503 with the not_found envelope. Without a code, the
    // body is the envelope with message "fault".
    if (!f.code.empty())
        answer_code(f.code, res);
    else
        res.set_content(error_envelope("fault"), "application/json");
    if (f.status != 0)
        res.status = f.status;
    if (f.malformed)
        res.set_content("{\"status\":\"success\",\"content\":[", "application/json");
    return true;
}

} // namespace kdra_double
