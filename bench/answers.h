// Service answers and host texts shaped like the real ones, generated.
#pragma once

#include <string>

// item/listall with n files: id, name, slash-joined path, size (an integer),
// created_at and mime_type, as the service writes them. Deterministic.
std::string listall_answer(int n);

// transfer/directdl with n rows of a complete series: path, size (a string of
// digits), link and the deprecated members. Row i is season 1 + i / 99,
// episode 1 + i % 99.
std::string directdl_answer(int n);

// transfer/create for a magnet link.
std::string create_answer();

// The host's settings, and a listed entry whose locator is a direct link.
extern const char *const bench_settings;
extern const char *const bench_direct_entry;
