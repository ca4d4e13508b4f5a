/*
 * Serves the bodies behind file links, either bytes read from a file on disk or generated letters,
 * honoring a single HTTP byte range. plan_range turns the Range header and the body size into a
 * status, a first byte and a length. serve_link sets the status and headers from that plan and
 * streams the bytes through an httplib content provider in chunks of at most 64 KiB. Any Range
 * header that cannot be read, or a list of ranges, gets the whole body with 200.
 */
#include "media.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <system_error>

namespace kdra_double {
namespace {

constexpr size_t kChunk = 64 * 1024;

// Trims only spaces and tabs from both ends; an all-blank text gives "".
std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Bytes of generated content: a repeating alphabet, so that a part shows
// where it was taken from.
char generated_byte(uint64_t at) {
    // Offset 0 is 'A', 25 is 'Z' and 27 is 'B', so a part's first letter tells its offset modulo
    // 26.
    return static_cast<char>('A' + at % 26);
}

} // namespace

bool decimal(const std::string &text, uint64_t &out) {
    if (text.empty())
        return false;
    // Accepts only ASCII digits, with no sign or spaces. On overflow, out sticks at UINT64_MAX, so
    // "18446744073709551616" reads as 18446744073709551615 instead of wrapping.
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        const uint64_t max = std::numeric_limits<uint64_t>::max();
        out = out > (max - d) / 10 ? max : out * 10 + d;
    }
    return true;
}

range_plan plan_range(const std::string &range, uint64_t size) {
    const range_plan whole{200, 0, size};
    const std::string unit = "bytes=";
    // The unit is matched case-insensitively, so "Bytes=" works too. Anything else is ignored and
    // the whole body is sent.
    if (range.size() < unit.size())
        return whole;
    for (size_t i = 0; i < unit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(range[i])) != unit[i])
            return whole;
    const std::string spec = trimmed(range.substr(unit.size()));
    const size_t dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos)
        return whole;
    const std::string a = spec.substr(0, dash);
    const std::string b = spec.substr(dash + 1);
    uint64_t first = 0;
    uint64_t last = 0;
    // Suffix form, for size 1000: "bytes=-300" gives 206 from byte 700 for 300 bytes, and "-5000"
    // gives all 1000 bytes. "-0", or any suffix on an empty body, gives 416.
    if (a.empty()) { // the last b bytes
        if (!decimal(b, last))
            return whole;
        if (last == 0 || size == 0)
            return {416, 0, 0};
        const uint64_t n = std::min(last, size);
        return {206, size - n, n};
    }
    if (!decimal(a, first))
        return whole;
    // An open end runs to the last byte. An end before the start makes the header ignored rather
    // than refused.
    if (b.empty())
        last = std::numeric_limits<uint64_t>::max();
    else if (!decimal(b, last) || last < first)
        return whole;
    // A start at or past the end gives 416. The end is clamped, so for size 1000, "bytes=900-2000"
    // gives first 900 and length 100.
    if (first >= size)
        return {416, 0, 0};
    last = std::min(last, size - 1);
    return {206, first, last - first + 1};
}

void serve_link(const httplib::Request &req, httplib::Response &res, const link_body &body) {
    // For a disk file, its current size on disk replaces body.size, and a file that cannot be
    // sized answers 404.
    uint64_t size = static_cast<uint64_t>(body.size);
    if (!body.disk_file.empty()) {
        std::error_code ec;
        size = std::filesystem::file_size(body.disk_file, ec);
        if (ec) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
    }
    const range_plan plan = plan_range(req.get_header_value("Range"), size);
    res.status = plan.status;
    res.set_header("Accept-Ranges", "bytes");
    if (plan.status == 416) {
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    if (plan.status == 206)
        res.set_header("Content-Range", "bytes " + std::to_string(plan.first) + "-" +
                                            std::to_string(plan.first + plan.length - 1) + "/" +
                                            std::to_string(size));
    // Only an empty body sent whole reaches this with length 0, since every 206 plan has at least
    // one byte.
    if (plan.length == 0) {
        res.set_content("", body.mime_type);
        return;
    }
    const uint64_t first = plan.first;
    if (body.disk_file.empty()) {
        res.set_content_provider(plan.length, body.mime_type,
                                 [first](size_t offset, size_t length, httplib::DataSink &sink) {
                                     // offset counts from the start of the range, so first is
                                     // added to get the position in the body.
                                     std::string chunk(std::min(length, kChunk), '\0');
                                     for (size_t i = 0; i < chunk.size(); ++i)
                                         chunk[i] = generated_byte(first + offset + i);
                                     return sink.write(chunk.data(), chunk.size());
                                 });
        return;
    }
    // The stream is held by shared_ptr so that it stays open inside the provider after serve_link
    // returns.
    auto in = std::make_shared<std::ifstream>(body.disk_file, std::ios::binary);
    if (!*in) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    res.set_content_provider(plan.length, body.mime_type,
                             [in, first](size_t offset, size_t length, httplib::DataSink &sink) {
                                 std::string chunk(std::min(length, kChunk), '\0');
                                 // Each call seeks to the absolute position in the file instead of
                                 // relying on where the last read stopped.
                                 in->seekg(static_cast<std::streamoff>(first + offset));
                                 in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                 // A file that shrank while being sent ends the connection.
                                 return in->gcount() ==
                                            static_cast<std::streamsize>(chunk.size()) &&
                                        sink.write(chunk.data(), chunk.size());
                             });
}

} // namespace kdra_double
