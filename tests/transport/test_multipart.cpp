// Upload framing: the boundary rules, a forced clash, and a hostile body
// full of the boundary kdra names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "multipart.h"
#include "random.h"

namespace {

using namespace kdra_host_detail;

// A random source that plays back fixed draws, one per call.
random_source playback(std::vector<unsigned char> draws, int *calls) {
    return [draws, calls](unsigned char *buf, size_t len) {
        std::memset(buf, draws[static_cast<size_t>(*calls) % draws.size()], len);
        ++*calls;
        return true;
    };
}

TEST(Multipart, BoundaryOfAContentType) {
    struct row {
        const char *type;
        const char *boundary;
    } rows[] = {
        {"multipart/form-data; boundary=mymbspbtpjj", "mymbspbtpjj"},
        {"Multipart/Form-Data; boundary=\"q b\"; charset=x", "q b"},
        {"multipart/form-data", ""},
        {"multipart/mixed; boundary=x", ""},
        {"application/x-www-form-urlencoded", ""},
        {"", ""},
    };
    for (const row &r : rows)
        EXPECT_EQ(multipart_boundary(r.type), r.boundary) << r.type;
}

TEST(Multipart, WhatCountsAsABareUpload) {
    const char *type = "multipart/form-data; boundary=B";
    EXPECT_TRUE(is_bare_upload(type, "d4:infoe"));
    EXPECT_TRUE(is_bare_upload(type, ""));
    EXPECT_TRUE(is_bare_upload(type, "--B")); // no line end: not an opening
    EXPECT_TRUE(is_bare_upload(type, "--Bx\r\n"));
    EXPECT_FALSE(is_bare_upload(type, "--B\r\nContent-Disposition: form-data\r\n"));
    EXPECT_FALSE(is_bare_upload("application/x-www-form-urlencoded", "a=b"));
}

TEST(Multipart, FramesOnePartNamedSrc) {
    std::string body, boundary;
    const std::string data("d4:info\0\xff", 9);
    ASSERT_EQ(frame_upload(data, kdra_common::random_bytes, body, boundary), frame_status::ok);
    EXPECT_EQ(boundary.size(), 45u);
    EXPECT_EQ(body, "--" + boundary +
                        "\r\nContent-Disposition: form-data; name=\"src\"; "
                        "filename=\"upload.torrent\"\r\nContent-Type: application/x-bittorrent"
                        "\r\n\r\n" +
                        data + "\r\n--" + boundary + "--\r\n");
    // A fresh boundary for every request.
    std::string again;
    ASSERT_EQ(frame_upload(data, kdra_common::random_bytes, body, again), frame_status::ok);
    EXPECT_NE(again, boundary);
}

TEST(Multipart, ABoundaryFoundInTheDataIsDrawnAgain) {
    // The first draw makes "kdra-AAAA...", which the data holds.
    int calls = 0;
    const random_source source = playback({0, 1}, &calls);
    std::string clash, body, boundary;
    ASSERT_EQ(frame_upload("x", source, body, clash), frame_status::ok);
    calls = 0;
    const std::string data = "head " + clash + " tail";
    ASSERT_EQ(frame_upload(data, source, body, boundary), frame_status::ok);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(boundary, clash);
    EXPECT_EQ(data.find(boundary), std::string::npos);

    // A source that keeps drawing the same clash is given up on.
    calls = 0;
    EXPECT_EQ(frame_upload(data, playback({0}, &calls), body, boundary), frame_status::no_boundary);
    EXPECT_LE(calls, 4);
    EXPECT_EQ(frame_upload(
                  data, [](unsigned char *, size_t) { return false; }, body, boundary),
              frame_status::no_random);
}

// kdra names the boundary "mymbspbtpjj"; a hostile torrent of 17 MB ends in
// 120,000 copies of it and of the variants a retry-by-suffix framer would
// try next. Framing it is one pass: with a search of the whole body per
// retry it would take well over half an hour.
TEST(Multipart, HostileBodyFramesInOnePass) {
    const size_t total = 17u * 1000u * 1000u;
    const int markers = 120000;
    std::string tail = "--mymbspbtpjj\r\n";
    for (int n = 0; n + 1 < markers; ++n)
        tail += "--mymbspbtpjjx" + std::to_string(n) + "\r\n";
    std::string data = "d4:infod6:pieces";
    data.reserve(total);
    while (data.size() + tail.size() < total)
        data += "abcdefghijklmnopqrstuvwxyz-0123456789\r\n";
    data += tail;

    std::string body, boundary;
    ASSERT_EQ(frame_upload(data, kdra_common::random_bytes, body, boundary), frame_status::ok);
    EXPECT_EQ(data.find(boundary), std::string::npos);
    const size_t head = body.find("\r\n\r\n") + 4;
    EXPECT_EQ(body.compare(head, data.size(), data), 0);
    EXPECT_EQ(body.size(), head + data.size() + boundary.size() + 8);
}

} // namespace
