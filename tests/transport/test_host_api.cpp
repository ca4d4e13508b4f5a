// libkdra_host through its public C functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kdra/kdra_host.h"

namespace {

// A one-file torrent whose pieces hold NUL bytes.
std::string binary_torrent() {
    // Drives the host library's C entry points the way an outside caller would: framing a raw body
    // as a multipart upload, telling whether a request still needs framing, and turning a torrent
    // into a magnet link or answer text. Each result the library allocates is released through
    // kdra_host_upload_free or kdra_host_free. The tests also cover null pointers, zero lengths
    // and bodies that are not torrents. The info dictionary appends std::string(20, '\0'), so its
    // pieces value holds 20 NUL bytes that a plain literal would cut short.
    const std::string info =
        "d6:lengthi1e4:name1:x12:piece lengthi16384e6:pieces20:" + std::string(20, '\0') + "e";
    // announce and info sit in one outer bencoded dictionary, and the info dictionary is spliced
    // in whole after its 4:info key.
    return "d8:announce10:http://t/a4:info" + info + "e";
}

TEST(HostApi, FrameUpload) {
    // The explicit length 9 keeps the NUL and the trailing e; the const char* constructor would
    // stop at the NUL.
    const std::string data("d4:info\0e", 9);
    kdra_host_upload up;
    ASSERT_EQ(kdra_host_frame_upload(data.data(), data.size(), &up), KDRA_HOST_OK);
    const std::string type = up.content_type;
    const std::string body(up.body, up.body_len);
    ASSERT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u);
    // 30 is the length of the prefix checked on the line above, so substr leaves only the
    // boundary.
    const std::string boundary = type.substr(30);
    EXPECT_EQ(body.rfind("--" + boundary + "\r\n", 0), 0u);
    EXPECT_NE(body.find("name=\"src\"; filename=\"upload.torrent\""), std::string::npos);
    // find is given the whole 9-byte string, NUL included, so the raw bytes must appear in the
    // body unchanged.
    EXPECT_NE(body.find(data), std::string::npos);
    // A body the library framed itself opens with its boundary line, so is_upload reports that it
    // needs no further framing (0).
    EXPECT_EQ(kdra_host_is_upload(up.content_type, up.body, up.body_len), 0);
    kdra_host_upload_free(&up);
    // Free nulls both pointers, and the test then frees the same struct again and passes nullptr
    // without either call failing.
    EXPECT_EQ(up.body, nullptr);
    EXPECT_EQ(up.content_type, nullptr);
    kdra_host_upload_free(&up);
    kdra_host_upload_free(nullptr);

    // A null pointer with length 0 frames as an empty body; the same pointer with length 3 is
    // refused and leaves body null.
    ASSERT_EQ(kdra_host_frame_upload(nullptr, 0, &up), KDRA_HOST_OK);
    kdra_host_upload_free(&up);
    EXPECT_EQ(kdra_host_frame_upload(nullptr, 3, &up), KDRA_HOST_INVALID);
    EXPECT_EQ(up.body, nullptr);
    EXPECT_EQ(kdra_host_frame_upload("x", 1, nullptr), KDRA_HOST_INVALID);
}

TEST(HostApi, IsUpload) {
    const char *kdra_type = "multipart/form-data; boundary=mymbspbtpjj";
    EXPECT_EQ(kdra_host_is_upload(kdra_type, "d4:infoe", 8), 1);
    EXPECT_EQ(kdra_host_is_upload(kdra_type, nullptr, 0), 1);
    // The 15 bytes are exactly "--", the 11-byte boundary and CRLF, which is an opening line, so
    // this body is already framed.
    EXPECT_EQ(kdra_host_is_upload(kdra_type, "--mymbspbtpjj\r\n", 15), 0);
    EXPECT_EQ(kdra_host_is_upload("application/x-www-form-urlencoded", "a=b", 3), 0);
    EXPECT_EQ(kdra_host_is_upload(nullptr, "a", 1), 0);
    EXPECT_EQ(kdra_host_is_upload(kdra_type, nullptr, 4), 0);
}

TEST(HostApi, TorrentToMagnetAndAnswerText) {
    const std::string t = binary_torrent();
    char *magnet = nullptr;
    ASSERT_EQ(kdra_host_torrent_to_magnet(t.data(), t.size(), &magnet), KDRA_HOST_OK);
    EXPECT_EQ(std::string(magnet).rfind("magnet:?xt=urn:btih:", 0), 0u) << magnet;
    EXPECT_NE(std::string(magnet).find("&dn=x"), std::string::npos);

    char *text = nullptr;
    ASSERT_EQ(kdra_host_answer_text(t.data(), t.size(), &text), KDRA_HOST_OK);
    EXPECT_STREQ(text, magnet);
    kdra_host_free(text);
    kdra_host_free(magnet);

    // out starts at an address the library could never return, so the comparison after the call
    // shows that a failed call left it untouched.
    char *untouched = reinterpret_cast<char *>(&magnet);
    char *out = untouched;
    EXPECT_EQ(kdra_host_torrent_to_magnet("hello", 5, &out), KDRA_HOST_NOT_TORRENT);
    EXPECT_EQ(out, untouched);
    EXPECT_EQ(kdra_host_torrent_to_magnet(nullptr, 1, &out), KDRA_HOST_INVALID);
    EXPECT_EQ(kdra_host_torrent_to_magnet("x", 1, nullptr), KDRA_HOST_INVALID);

    // Other bodies are copied; one with a NUL that is no torrent is kept
    // whole in memory, and reads as its text up to the NUL.
    ASSERT_EQ(kdra_host_answer_text("plain\0rest", 10, &text), KDRA_HOST_OK);
    EXPECT_STREQ(text, "plain");
    kdra_host_free(text);
    // A null body of length 0 yields an allocated empty string rather than a null pointer.
    ASSERT_EQ(kdra_host_answer_text(nullptr, 0, &text), KDRA_HOST_OK);
    EXPECT_STREQ(text, "");
    kdra_host_free(text);
    EXPECT_EQ(kdra_host_answer_text("x", 1, nullptr), KDRA_HOST_INVALID);
    kdra_host_free(nullptr);
}

} // namespace
