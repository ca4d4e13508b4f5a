// Lines in mpv's own log, under the plug-in's name and at mpv's levels.
//
// mpv's client API has no call that writes to the log. The player program
// exports its logger to C plug-ins (they link against the program), so the
// plug-in looks it up at run time; when it is not there, errors and warnings
// go to stderr in mpv's "[name] text" form instead.
#pragma once

#include <string>

#include <mpv/client.h>

namespace kdra_mpv {

class mpv_log {
  public:
    explicit mpv_log(mpv_handle *handle);
    void error(const std::string &line) const;
    void warn(const std::string &line) const;
    void info(const std::string &line) const;
    void verbose(const std::string &line) const;

  private:
    void write(int level, const std::string &line) const;
    using msg_fn = void (*)(void *log, int level, const char *format, ...);
    void *log_ = nullptr;
    msg_fn msg_ = nullptr;
    std::string name_;
};

} // namespace kdra_mpv
