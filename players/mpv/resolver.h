// Turns a kdra:// target into what mpv opens: one file's stream URL with its
// name, or a playlist of the files of a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdra_url.h"

namespace kdra_mpv {

// One operation's outcome: the result code, and the answer JSON on success
// or the library's message on failure.
struct answer {
    int32_t code = 0;
    std::string text;
};

// The two operations the plug-in needs, as libkdra answers them.
class account {
  public:
    virtual ~account() = default;
    virtual answer list(const std::string &folder) = 0;
    virtual answer stream(const std::string &entry) = 0;
};

struct resolution {
    int32_t code = 0;                 // KDRA_OK, or the failure's result code
    std::string message;              // on failure: one line naming the problem
    std::string url;                  // a file: its stream URL
    std::string title;                // a file: its name
    std::vector<playlist_item> items; // a folder: its files in path order
};

// Folders are walked at most this deep, and this many are listed, so that a
// service answer that loops cannot keep the player waiting for ever.
inline constexpr int max_folder_depth = 16;
inline constexpr int max_folder_lists = 256;

resolution resolve(account &acc, const target &t);

} // namespace kdra_mpv
