// The exported functions: identity, transport selection, the flat operation
// dispatch, per-thread results and the utility forwarders.
#include <cstring>

#include "kdra/kdra.h"
#include "kdra_dialect.h"
#include "kdra_handler.h"
#include "kdra_io_curl.h"
#include "kdra_io_fake.h"
#include "kdra_lock.h"
#include "kdra_recognise.h"
#include "kdra_redact.h"
#include "kdra_results.h"
#include "kdra_season.h"
#include "kdra_util.h"

namespace {

// Transport selection: NULL (built-in hook), &g_user_io (host) or the fake.
kdra_mutex g_io_lock;
// A copy of the host's table, so the host's own table need not outlive kdra_set_io.
kdra_io g_user_io{};
// NULL selects kdra_io_curl(), looked up at each call.
const kdra_io *g_io = nullptr;

// Released when the thread ends.
thread_local kdra_cstr t_result;
// Set together by kdra_publish and freed when the thread ends.
thread_local kdra_cstr t_error;

// Longest masked URL kdra_redact returns, NUL included.
constexpr size_t redact_cap = 2048;

// Runs one operation slot on this call's own copy of the table in force, so
// that a concurrent kdra_set_io cannot change the words under it, and applies
// the no-buffer rule of the flat exports.
template <class Slot> int32_t flat(char *out, int32_t out_cap, Slot slot) {
    // The table is copied under the lock and used after the lock is released, so no lock is held
    // during the exchange. When no transport is available, the slot receives NULL.
    kdra_io snapshot{};
    const kdra_io *io = nullptr;
    {
        kdra_lock_guard guard(g_io_lock);
        const kdra_io *selected = g_io ? g_io : kdra_io_curl();
        if (selected) {
            snapshot = *selected;
            io = &snapshot;
        }
    }
    // With a caller buffer, the slot's code is returned as it is.
    if (out && out_cap > 0)
        return slot(io, out, out_cap);
    // Without a buffer, the slot runs with NULL and 0. A -9 then counts as success when this
    // thread's published result is non-empty, with the error cleared, so the caller reads it from
    // kdra_result_json.
    int32_t rc = slot(io, nullptr, 0);
    if (rc != -9)
        return rc;
    if (t_result && t_result.get()[0]) {
        t_error.reset(kdra_strdup(""));
        return 0;
    }
    return -9;
}

} // namespace

void kdra_publish(int code, const char *error, const char *result) {
    // The error is kept only for a non-zero code. A failed copy leaves NULL, which the readers
    // report as "".
    t_error.reset(kdra_strdup(code != 0 && error ? error : ""));
    t_result.reset(kdra_strdup(result ? result : ""));
}

extern "C" {

KDRA_API const kdra_handler *kdhnd_get(void) {
    return &kdra_handler_desc;
}

KDRA_API const char *kdra_version(void) {
    return "1.0.0";
}

KDRA_API const char *kdra_runtime_type(void) {
    return kdra_handler_desc.name;
}

KDRA_API int32_t kdra_caps(void) {
    return kdra_handler_desc.caps;
}

KDRA_API const char *kdra_base_url(void) {
    return kdra_api_root;
}

KDRA_API int32_t kdra_set_io(const kdra_io *table) {
    // A table lacking get or post is refused with -8 before locking, and the selection stays as it
    // was.
    if (table && (!table->get || !table->post))
        return -8;
    kdra_lock_guard guard(g_io_lock);
    if (!table) {
        g_io = nullptr;
        return 0;
    }
    // The copy is made under the lock, so a concurrent snapshot in flat sees either the old table
    // or the new one, never a mix.
    g_user_io = *table;
    g_io = &g_user_io;
    return 0;
}

KDRA_API int32_t kdra_use_curl(void) {
    // -6 when there is no built-in transport; then the selection is left unchanged.
    if (!kdra_io_curl())
        return -6;
    kdra_lock_guard guard(g_io_lock);
    g_io = nullptr;
    return 0;
}

KDRA_API int32_t kdra_use_fake(void) {
    kdra_lock_guard guard(g_io_lock);
    g_io = kdra_io_fake();
    return 0;
}

// Always succeeds.
KDRA_API int32_t kdra_allow_writes(int allow) {
    kdra_writes_set(allow);
    return 0;
}

KDRA_API int32_t kdra_validate(const char *settings, char *out, int32_t out_cap) {
    // Every flat export reaches its handler through the descriptor from kdhnd_get.
    return flat(out, out_cap, [&](const kdra_io *io, char *o, int32_t cap) {
        return kdhnd_get()->validate(io, settings, o, cap);
    });
}

KDRA_API int32_t kdra_list(const char *settings, const char *folder, char *out, int32_t out_cap) {
    return flat(out, out_cap, [&](const kdra_io *io, char *o, int32_t cap) {
        return kdhnd_get()->list(io, settings, folder, o, cap);
    });
}

KDRA_API int32_t kdra_stream_url(const char *settings, const char *entry, char *out,
                                 int32_t out_cap) {
    return flat(out, out_cap, [&](const kdra_io *io, char *o, int32_t cap) {
        return kdhnd_get()->stream_url(io, settings, entry, o, cap);
    });
}

KDRA_API int32_t kdra_download(const char *settings, const char *request, char *out,
                               int32_t out_cap) {
    return flat(out, out_cap, [&](const kdra_io *io, char *o, int32_t cap) {
        return kdhnd_get()->download(io, settings, request, o, cap);
    });
}

// Points into this thread's copy, which the next kdra_publish on this thread replaces.
KDRA_API const char *kdra_result_json(void) {
    return t_result ? t_result.get() : "";
}

KDRA_API const char *kdra_last_error(void) {
    return t_error ? t_error.get() : "";
}

KDRA_API const char *kdra_redact(const char *url) {
    // The thread's buffer is reused, so each call overwrites the text an earlier call on this
    // thread returned.
    thread_local char buf[redact_cap];
    kdra_redact_into(url, buf, sizeof buf);
    return buf;
}

KDRA_API int32_t kdra_parse_season_episode(const char *name, int32_t *season, int32_t *episode) {
    int32_t s = 0;
    int32_t e = 0;
    // On no match, 0 is returned and neither output is touched. On a match, only the non-NULL
    // outputs are written.
    if (!kdra_season_episode(name, &s, &e))
        return 0;
    if (season)
        *season = s;
    if (episode)
        *episode = e;
    return 1;
}

KDRA_API int32_t kdra_is_torrent_file(const void *data, size_t len) {
    return kdra_sniff_torrent(data, len);
}

KDRA_API int32_t kdra_is_magnet_link(const char *link) {
    return kdra_link_is_magnet(link);
}

} // extern "C"
