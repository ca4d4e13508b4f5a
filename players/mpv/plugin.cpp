// kdra-mpv.so: an mpv C plug-in that plays kdra:// URLs from the account.
//
// mpv runs the plug-in on a thread of its own. The on_load hook holds back
// the loading of one file while the plug-in asks the service (bounded by the
// transport's timeouts); the player's window and input go on meanwhile.
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <mpv/client.h>

#include "file.h"
#include "kdra_account.h"
#include "kdra_url.h"
#include "key_mask.h"
#include "mpv_log.h"
#include "options.h"
#include "resolver.h"

namespace kdra_mpv {

namespace {

// The reply_userdata given to mpv_hook_add; run() compares each hook event against it, so only
// this hook's events reach on_load.
constexpr uint64_t on_load_hook = 1;
// The priority mpv uses to order this on_load hook among on_load hooks that other clients
// register.
constexpr int hook_priority = 50;

// The deleter hands strings that mpv allocated back through mpv_free.
struct mpv_string {
    void operator()(char *s) const { mpv_free(s); }
};
using mpv_text = std::unique_ptr<char, mpv_string>;

// An unset or unreadable property gives an empty string, so callers cannot tell it apart from an
// empty value.
std::string get_string(mpv_handle *h, const char *name) {
    mpv_text value(mpv_get_property_string(h, name));
    return value ? std::string(value.get()) : std::string();
}

// mpv's expansion of "~/" and "~~/" (its configuration folder).
std::string expand_path(mpv_handle *h, const std::string &path) {
    if (path.empty())
        return path;
    const char *args[] = {"expand-path", path.c_str(), nullptr};
    mpv_node result;
    if (mpv_command_ret(h, args, &result) < 0)
        return path;
    // Any answer that is not a string falls back to the path as given. The node is freed on both
    // branches, because out already holds its own copy.
    std::string out = result.format == MPV_FORMAT_STRING ? result.u.string : path;
    mpv_free_node_contents(&result);
    return out;
}

// script-opts/kdra.conf (unless mpv runs with --no-config), then the kdra-
// keys of --script-opts.
options read_options(mpv_handle *h, const mpv_log &log) {
    options o;
    std::vector<std::string> warnings;
    // "options/config" reads "no" under --no-config; only --script-opts then applies.
    if (get_string(h, "options/config") != "no") {
        std::string conf, why;
        // A missing file is the usual case and says nothing.
        if (kdra_common::read_input(expand_path(h, "~~/script-opts/kdra.conf"), 64 * 1024, conf,
                                    why))
            read_conf(o, conf, warnings);
    }
    mpv_node opts;
    // The script-opts are read after the conf file, so their values overwrite it. For example,
    // timeout=30 in kdra.conf with --script-opts=kdra-timeout=5 leaves 5.
    if (mpv_get_property(h, "script-opts", MPV_FORMAT_NODE, &opts) >= 0) {
        if (opts.format == MPV_FORMAT_NODE_MAP) {
            const mpv_node_list *map = opts.u.list;
            for (int i = 0; i < map->num; ++i) {
                std::string_view key = map->keys[i];
                const mpv_node &v = map->values[i];
                // Keys without the "kdra-" prefix are skipped, as are values that are not strings.
                // The key "kdra-timeout" reaches set_option as "timeout".
                if (!key.starts_with(opts_prefix) || v.format != MPV_FORMAT_STRING)
                    continue;
                std::string warning;
                if (!set_option(o, key.substr(opts_prefix.size()), v.u.string, warning))
                    warnings.push_back(warning);
            }
        }
        mpv_free_node_contents(&opts);
    }
    for (const std::string &w : warnings)
        log.warn(w);
    // Paths are expanded only after both sources are merged, so a "~~/" value from either one
    // resolves against mpv's configuration folder. An empty path stays empty.
    o.key_file = expand_path(h, o.key_file);
    o.settings_file = expand_path(h, o.settings_file);
    return o;
}

// One line for a failure, in the user's terms.
std::string explain(const resolution &r, const options &o) {
    switch (r.code) {
    case KDRA_E_AUTH:
        return "the service refused the API key (" + r.message + ")";
    case KDRA_E_TRANSPORT:
        // A timeout is recognised only by these substrings of the transport's message. The answer
        // then quotes both timeout options, so the user sees which values to raise.
        if (r.message.find("timed out") != std::string::npos ||
            r.message.find("Timeout") != std::string::npos) {
            std::ostringstream s;
            s << "the service did not answer in time (kdra-timeout=" << o.timeout
              << ", kdra-connect_timeout=" << o.connect_timeout << " seconds): " << r.message;
            return s.str();
        }
        return "cannot reach the service: " + r.message;
    case KDRA_E_LIMIT:
        return "a limit of the account was reached: " + r.message;
    default:
        return r.message;
    }
}

// Lives for the whole of the plug-in thread. It loads the libraries once, then serves each on_load
// hook from mpv's event loop, reading the options afresh for every file.
class plugin {
  public:
    explicit plugin(mpv_handle *h) : h_(h), log_(h) {}
    int run();

  private:
    void on_load();
    const kdra_io *transport_for(const options &o);

    mpv_handle *h_;
    mpv_log log_;
    std::unique_ptr<kdra_libs> libs_;
    std::string libs_error_;
    std::unique_ptr<transport> http_;
    // The api_root, timeout and connect_timeout that the current http_ was created for.
    std::tuple<std::string, double, double> http_for_;
};

// A transport is kept, with its open connections, while the options that
// shape it stay the same.
const kdra_io *plugin::transport_for(const options &o) {
    // Only these three options are compared. Credentials reach kdra_account on each call, so a
    // change of key does not rebuild the transport.
    auto shape = std::make_tuple(o.api_root, o.timeout, o.connect_timeout);
    if (!http_ || shape != http_for_) {
        http_.reset();
        http_ = transport::create(libs_->fn(), o);
        http_for_ = shape;
    }
    // When create gives null, the caller reports that the transport cannot start. The next call
    // tries again, because http_ is still empty.
    return http_ ? http_->io() : nullptr;
}

void plugin::on_load() {
    std::string url = get_string(h_, "stream-open-filename");
    if (!is_kdra_url(url))
        return;
    std::string error;
    std::optional<target> t = parse_target(url, error);
    if (!t) {
        log_.error("cannot play " + url + ": " + error);
        return;
    }
    if (!libs_) {
        log_.error("cannot play " + url + ": " + libs_error_);
        return;
    }
    // Options are read on each load, so edits to kdra.conf or script-opts apply to the next file
    // without restarting mpv.
    options o = read_options(h_, log_);
    credentials cred;
    if (!load_credentials(o, std::getenv("KDRA_API_KEY"), cred, error)) {
        log_.error("cannot play " + url + ": " + error);
        return;
    }
    // Hides the secrets in each line logged below, since the service's messages may repeat them.
    kdra_common::key_mask mask(cred.secrets);
    const kdra_io *io = transport_for(o);
    if (!io) {
        log_.error("cannot play " + url + ": the HTTP transport cannot start");
        return;
    }
    kdra_account acc(libs_->fn(), io, cred.settings);
    log_.verbose("resolving " + url);
    resolution r = resolve(acc, *t);
    if (r.code != KDRA_OK) {
        log_.error(mask.apply("cannot play " + url + ": " + explain(r, o)));
        return;
    }
    if (!r.items.empty()) {
        log_.verbose(
            mask.apply(url + ": a playlist of " + std::to_string(r.items.size()) + " files"));
        mpv_set_property_string(h_, "stream-open-filename", ("memory://" + m3u(r.items)).c_str());
        return;
    }
    log_.verbose(
        mask.apply(url + ": " + r.title + " at " + libs_->fn().kdra_redact(r.url.c_str())));
    // The title is set as a file-local option, so it applies only to this file.
    mpv_set_property_string(h_, "file-local-options/force-media-title", r.title.c_str());
    mpv_set_property_string(h_, "stream-open-filename", r.url.c_str());
}

int plugin::run() {
    // Without the libraries the hook still runs, so that a kdra:// file
    // fails with the reason.
    libs_ = kdra_libs::load(libs_error_);
    if (libs_)
        log_.verbose("using " + libs_->kdra_path());
    else
        log_.error(libs_error_);
    // Without the hook the plug-in has nothing to serve, so a failed registration ends it with -1.
    if (mpv_hook_add(h_, on_load_hook, "on_load", hook_priority) < 0)
        return -1;
    for (;;) {
        // A timeout of -1 waits with no limit; only MPV_EVENT_SHUTDOWN ends the loop.
        mpv_event *ev = mpv_wait_event(h_, -1);
        if (ev->event_id == MPV_EVENT_SHUTDOWN) {
            http_.reset();
            return 0;
        }
        if (ev->event_id != MPV_EVENT_HOOK || ev->reply_userdata != on_load_hook)
            continue;
        // This id must go back to mpv_hook_continue, or mpv keeps holding the file's loading.
        uint64_t id = static_cast<mpv_event_hook *>(ev->data)->id;
        // Exceptions are caught here so that mpv_hook_continue is still reached and the loop keeps
        // serving later files.
        try {
            on_load();
        } catch (const std::exception &e) {
            log_.error(std::string("kdra: ") + e.what());
        } catch (...) {
            log_.error("kdra: unexpected failure");
        }
        mpv_hook_continue(h_, id);
    }
}

} // namespace

} // namespace kdra_mpv

// The entry point mpv looks up in a C plug-in. It returns 0 after shutdown, and -1 when the hook
// cannot be added or the plug-in throws.
extern "C" __attribute__((visibility("default"))) int mpv_open_cplugin(mpv_handle *handle) {
    try {
        kdra_mpv::plugin p(handle);
        return p.run();
    } catch (...) {
        return -1;
    }
}
