// The exported functions: identity, transport selection, the flat operation
// dispatch, per-thread results and the utility forwarders.
#include <cstring>

#include "base/lock.h"
#include "base/redact.h"
#include "base/result.h"
#include "base/text.h"
#include "boundary/handler.h"
#include "boundary/results.h"
#include "kdra/kdra.h"
#include "ops/recognise.h"
#include "ops/season.h"
#include "service/endpoints.h"
#include "wire/builtin.h"
#include "wire/fake.h"

namespace {

// Transport selection: NULL (built-in hook), &g_user_io (host) or the fake.
kdra_mutex g_io_lock;
// The host's table is copied here, so the caller's own table need not outlive kdra_set_io.
kdra_io g_user_io{};
// NULL selects the built-in table; read and written only under g_io_lock.
const kdra_io *g_io = nullptr;

// URLs handed to kdra_redact are cut to 2047 bytes plus the NUL.
constexpr size_t redact_cap = 2048;

// Runs one operation slot on this call's own copy of the table in force, so
// that a concurrent kdra_set_io cannot change the words under it, and applies
// the no-buffer rule of the flat exports.
template <class Slot> int32_t flat(char *out, int32_t out_cap, Slot slot) {
    kdra_io snapshot{};
    const kdra_io *io = nullptr;
    {
        kdra_lock_guard guard(g_io_lock);
        // When no built-in transport exists and none was set, io stays NULL and the handler
        // answers with its no-transport error.
        const kdra_io *selected = g_io ? g_io : kdra_io_builtin();
        if (selected) {
            // The copy is taken under the lock and the slot runs outside it, so a slow request
            // does not hold up kdra_set_io or other calls' selection.
            snapshot = *selected;
            io = &snapshot;
        }
    }
    if (out && out_cap > 0)
        return slot(io, out, out_cap);
    // No buffer means out NULL or out_cap 0 or below; the slot then runs with nothing to write
    // into.
    int32_t rc = slot(io, nullptr, 0);
    if (rc != KDRA_E_BUFFER)
        return rc;
    // Without a buffer, an answer kept for kdra_result_json() is a success.
    if (kdra_published_result()[0]) {
        kdra_publish_error("");
        return KDRA_OK;
    }
    return KDRA_E_BUFFER;
}

} // namespace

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
    // A NULL table is allowed and returns to the built-in transport; a table lacking get or post
    // is refused before the lock is taken.
    if (table && (!table->get || !table->post))
        return KDRA_E_ARGUMENT;
    kdra_lock_guard guard(g_io_lock);
    if (!table) {
        g_io = nullptr;
        return KDRA_OK;
    }
    g_user_io = *table;
    g_io = &g_user_io;
    return KDRA_OK;
}

KDRA_API int32_t kdra_use_curl(void) {
    // Checked before the lock, so with no built-in transport the selection in force is left
    // unchanged.
    if (!kdra_io_builtin())
        return KDRA_E_NO_BUILTIN;
    kdra_lock_guard guard(g_io_lock);
    g_io = nullptr;
    return KDRA_OK;
}

KDRA_API int32_t kdra_use_fake(void) {
    kdra_lock_guard guard(g_io_lock);
    g_io = kdra_io_fake();
    return KDRA_OK;
}

KDRA_API int32_t kdra_allow_writes(int allow) {
    kdra_writes_set(allow);
    return KDRA_OK;
}

KDRA_API int32_t kdra_validate(const char *settings, char *out, int32_t out_cap) {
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

KDRA_API const char *kdra_result_json(void) {
    return kdra_published_result();
}

KDRA_API const char *kdra_last_error(void) {
    return kdra_published_error();
}

KDRA_API const char *kdra_redact(const char *url) {
    // Each thread has its own buffer; the returned text stays valid until that thread's next
    // kdra_redact call.
    thread_local char buf[redact_cap];
    kdra_redact_into(url, buf, sizeof buf);
    return buf;
}

KDRA_API int32_t kdra_parse_season_episode(const char *name, int32_t *season, int32_t *episode) {
    int32_t s = 0;
    int32_t e = 0;
    // season and episode are written only on success, and each only when its pointer is not NULL.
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
