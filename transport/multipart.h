// Multipart framing of torrent uploads: the boundary rules and the body.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kdra_host_detail {

// The name of the uploaded part, as the service documents it.
inline constexpr std::string_view upload_part_name = "src";

// The boundary named in a multipart/form-data content type, or "" when the
// type is another one or names none.
std::string_view multipart_boundary(std::string_view content_type);

// True when a POST with this content type and body is a bare upload: a
// multipart type with a boundary, and a body not opening with that boundary.
bool is_bare_upload(std::string_view content_type, std::string_view body);

// Fills buf with len random bytes; false when the source failed.
using random_source = std::function<bool(unsigned char *buf, size_t len)>;

enum class frame_status { ok, no_random, no_boundary };

// Frames data as one file part named upload_part_name. Draws a boundary from
// `random`, checks it against data in one linear search and draws again in
// the rare case that data holds it (a few times at most). May throw
// std::bad_alloc.
frame_status frame_upload(std::string_view data, const random_source &random, std::string &body,
                          std::string &boundary);

} // namespace kdra_host_detail
