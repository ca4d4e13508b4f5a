// kdra_host: the public helpers for hosts with their own HTTP stack. See
// include/kdra/kdra_host.h for the contract.
#include "kdra/kdra_host.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "kdra_torrent.h"
#include "multipart.h"
#include "random.h"

namespace {

// Copies s into a malloc'd buffer with a trailing NUL, so an empty view still yields a one-byte
// string; returns nullptr when allocation fails, and callers release the result with std::free.
char *dup_bytes(std::string_view s) {
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    if (!p)
        return nullptr;
    if (!s.empty())
        std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// A zero length gives an empty view without touching data, which is why callers accept a null
// pointer paired with length 0.
std::string_view bytes(const void *data, size_t len) {
    return len ? std::string_view(static_cast<const char *>(data), len) : std::string_view();
}

} // namespace

extern "C" {

KDRA_HOST_API int kdra_host_is_upload(const char *content_type, const char *body, size_t body_len) {
    if (!content_type || (!body && body_len))
        return 0;
    return kdra_host_detail::is_bare_upload(content_type, bytes(body, body_len)) ? 1 : 0;
}

KDRA_HOST_API int kdra_host_frame_upload(const void *data, size_t len, kdra_host_upload *out) {
    if (!out)
        return KDRA_HOST_INVALID;
    *out = kdra_host_upload{};
    // out was cleared just above, so every failure return leaves null pointers that
    // kdra_host_upload_free can release harmlessly.
    if (!data && len)
        return KDRA_HOST_INVALID;
    try {
        std::string body;
        std::string boundary;
        switch (kdra_host_detail::frame_upload(bytes(data, len), kdra_common::random_bytes, body,
                                               boundary)) {
        case kdra_host_detail::frame_status::ok:
            break;
        // Both ways of failing to pick a boundary map to the one public code, KDRA_HOST_NO_RANDOM.
        case kdra_host_detail::frame_status::no_random:
        case kdra_host_detail::frame_status::no_boundary:
            return KDRA_HOST_NO_RANDOM;
        }
        char *b = dup_bytes(body);
        char *t = dup_bytes("multipart/form-data; boundary=" + boundary);
        // If either copy failed, both are freed (freeing nullptr does nothing) and out stays
        // empty.
        if (!b || !t) {
            std::free(b);
            std::free(t);
            return KDRA_HOST_NO_MEMORY;
        }
        out->body = b;
        // body_len comes from the string's size, not strlen, so a framed body with NUL bytes keeps
        // its full length.
        out->body_len = body.size();
        out->content_type = t;
        return KDRA_HOST_OK;
    } catch (...) {
        return KDRA_HOST_NO_MEMORY;
    }
}

KDRA_HOST_API void kdra_host_upload_free(kdra_host_upload *upload) {
    if (!upload)
        return;
    std::free(upload->body);
    std::free(upload->content_type);
    *upload = kdra_host_upload{};
}

KDRA_HOST_API int kdra_host_torrent_to_magnet(const void *data, size_t len, char **magnet) {
    if (!magnet || (!data && len))
        return KDRA_HOST_INVALID;
    try {
        std::string link;
        // Anything the bencode reader rejects is KDRA_HOST_NOT_TORRENT, and *magnet is left unset.
        if (!kdra_curl_detail::torrent_to_magnet(bytes(data, len), link))
            return KDRA_HOST_NOT_TORRENT;
        char *copy = dup_bytes(link);
        if (!copy)
            return KDRA_HOST_NO_MEMORY;
        *magnet = copy;
        return KDRA_HOST_OK;
    } catch (...) {
        return KDRA_HOST_NO_MEMORY;
    }
}

KDRA_HOST_API int kdra_host_answer_text(const void *body, size_t len, char **text) {
    if (!text || (!body && len))
        return KDRA_HOST_INVALID;
    const std::string_view b = bytes(body, len);
    // Only a body with a NUL byte is tried as a torrent; success or an allocation error is
    // returned as is, while a non-torrent falls through to a plain copy.
    if (b.find('\0') != std::string_view::npos) {
        const int rc = kdra_host_torrent_to_magnet(body, len, text);
        if (rc != KDRA_HOST_NOT_TORRENT)
            return rc;
    }
    char *copy = dup_bytes(b);
    if (!copy)
        return KDRA_HOST_NO_MEMORY;
    *text = copy;
    return KDRA_HOST_OK;
}

KDRA_HOST_API void kdra_host_free(char *text) {
    std::free(text);
}

} // extern "C"
