// The frame every operation call runs through: settings, transport, (entry),
// session, operation, then delivery of the answer or of the error JSON.
#include "boundary/handler.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "base/alloc.h"
#include "base/encode.h"
#include "base/redact.h"
#include "base/result.h"
#include "base/text.h"
#include "boundary/results.h"
#include "boundary/settings.h"
#include "ops/download.h"
#include "ops/entry.h"
#include "ops/folder.h"
#include "ops/list.h"
#include "ops/stream.h"
#include "ops/validate.h"
#include "service/session.h"

namespace {

constexpr size_t frame_msg_cap = kdra_error_cap;

// Written by kdra_allow_writes and read by download calls on other threads.
std::atomic<int> s_writes{0};

struct cfg_owner {
    // Only the pointers start cleared: the local text area is written
    // before it is read, and clearing it would cost every call.
    kdra_cfg c;
    cfg_owner() { c.api_key = c.custom_name = c.id = c.block = nullptr; }
    cfg_owner(const cfg_owner &) = delete;
    cfg_owner &operator=(const cfg_owner &) = delete;
    ~cfg_owner() { kdra_cfg_free(&c); }
};

// Copies text with its NUL into the caller's buffer when it fits, else
// leaves the buffer empty; nothing without a buffer.
void deliver(const char *text, size_t len, char *out, int32_t out_cap) {
    if (!out || out_cap <= 0)
        return;
    if (len + 1 <= static_cast<size_t>(out_cap))
        std::memcpy(out, text, len + 1);
    else
        out[0] = '\0';
}

// True when msg goes into a JSON string as it is: printable ASCII without
// quote or backslash. Such an error JSON is written without memory.
bool plain(const char *msg) {
    for (const char *p = msg; *p; ++p)
        if (*p < 0x20 || *p > 0x7e || *p == '"' || *p == '\\')
            return false;
    return true;
}

// {"error":"<msg>"} for a plain msg, written straight into the caller's
// buffer when it fits.
void deliver_plain(const char *msg, char *out, int32_t out_cap) {
    static constexpr char head[] = "{\"error\":\"";
    size_t n = std::strlen(msg);
    size_t len = sizeof head - 1 + n + 2;
    if (!out || out_cap <= 0 || len + 1 > static_cast<size_t>(out_cap))
        return deliver("", 0, out, out_cap);
    std::memcpy(out, head, sizeof head - 1);
    std::memcpy(out + sizeof head - 1, msg, n);
    std::memcpy(out + sizeof head - 1 + n, "\"}", 3);
}

// Delivers a failure: the error JSON of the masked message to the caller's
// buffer, the message to the thread's last error. When memory is too short
// to build that JSON, the call fails for that reason instead, whose error
// JSON needs no memory.
int32_t fail(int code, char *msg, const char *key, char *out, int32_t out_cap) {
    kdra_scrub(msg, key);
    if (plain(msg)) {
        deliver_plain(msg, out, out_cap);
    } else {
        kdra_buf_owner err;
        if (kdra_buf_adds(&err, "{\"error\":") && kdra_buf_json_str(&err, msg) &&
            kdra_buf_adds(&err, "}")) {
            deliver(err.b.str, err.b.len, out, out_cap);
        } else {
            code = kdra_no_memory(msg, frame_msg_cap);
            deliver_plain(msg, out, out_cap);
        }
    }
    kdra_publish_failure(msg);
    return code;
}

// Delivers a call's outcome to the caller's buffer and the per-thread copies.
// The answer, masked, is handed to the thread's copy rather than copied, so
// a success can always be read back from kdra_result_json(). An answer
// written in place in the caller's buffer is copied for the thread instead,
// now that the operation's own memory is released; a copy that cannot be
// made fails the call.
int32_t finish(int code, kdra_buf *result, char *msg, const char *key, char *out, int32_t out_cap) {
    if (code != KDRA_OK)
        return fail(code, msg, key, out, out_cap);
    if (result->len == 0 && !kdra_buf_adds(result, "{}"))
        return fail(kdra_no_memory(msg, frame_msg_cap), msg, key, out, out_cap);
    kdra_scrub_json(result->str, result->len, key);
    size_t len = result->len;
    if (result->borrowed) {
        if (!kdra_publish_success_copy(result->str, len))
            return fail(kdra_no_memory(msg, frame_msg_cap), msg, key, out, out_cap);
        *result = kdra_buf{};
        return KDRA_OK;
    }
    char *answer = kdra_buf_release(result);
    kdra_publish_success(answer);
    if (out && out_cap > 0 && len + 1 <= static_cast<size_t>(out_cap)) {
        std::memcpy(out, answer, len + 1);
        return KDRA_OK;
    }
    deliver("", 0, out, out_cap);
    kdra_publish_error(kdra_msg_buffer_small);
    return KDRA_E_BUFFER;
}

// Runs body(io, cfg, result, msg) after the settings and transport checks
// and finishes the call. The result is written straight into the caller's
// buffer when there is one that no input shares, and moves to the heap only
// when it outgrows it; so a large answer is not held twice while the
// operation's own memory is still in use. The inputs are measured once here.
template <class Body>
int32_t frame(const kdra_io *io, const char *settings, const char *arg, size_t arg_len, char *out,
              int32_t out_cap, Body body) {
    char msg[frame_msg_cap];
    msg[0] = '\0';
    // Declared first, so the spare block outlives the result's delivery.
    kdra_spare_scope spare;
    kdra_buf_owner result;
    // Past the limit the settings are refused before anything is written.
    size_t settings_len = settings ? strnlen(settings, kdra_settings_max + 1) : 0;
    if (out && out_cap > 0) {
        auto cap = static_cast<size_t>(out_cap);
        if (!kdra_overlaps(settings, settings_len, out, cap) &&
            !kdra_overlaps(arg, arg_len, out, cap)) {
            kdra_buf_borrow(&result.b, out, cap);
            // The answer's copy for the thread is made at the end; the last
            // one's block serves the call until then.
            kdra_publish_recycle(settings, settings_len, arg, arg_len, out, cap);
        }
    }
    cfg_owner cfg;
    int code = kdra_cfg_parse_measured(settings, settings_len, 1, &cfg.c, msg, sizeof msg);
    if (code != KDRA_OK)
        return finish(code, &result.b, msg, nullptr, out, out_cap);
    if (!io) {
        kdra_msgf(msg, sizeof msg, "%s", kdra_msg_no_transport);
        code = KDRA_E_TRANSPORT;
    } else {
        code = body(io, cfg.c, &result.b, msg);
    }
    return finish(code, &result.b, msg, cfg.c.api_key, out, out_cap);
}

// The length of an argument text, 0 for none.
size_t measured(const char *text) {
    return text ? std::strlen(text) : 0;
}

// Opens the session, runs op(sess) and closes the session again.
template <class Op> int with_session(const kdra_io *io, const kdra_cfg &cfg, Op op) {
    kdra_sess sess{};
    kdra_sess_open(&sess, io, cfg.api_key);
    int code = op(&sess);
    kdra_sess_close(&sess);
    return code;
}

bool is_one_of(const char *s, const char *a, const char *b) {
    return std::strcmp(s, a) == 0 || std::strcmp(s, b) == 0;
}

int route_list(const kdra_sess *sess, const char *folder, kdra_buf *out, char *msg) {
    if (!folder || !folder[0])
        return kdra_do_list_root(out, msg, frame_msg_cap);
    if (is_one_of(folder, "transfers", "/transfers"))
        return kdra_do_list_transfers(sess, out, msg, frame_msg_cap);
    if (is_one_of(folder, "files", "/files"))
        return kdra_do_list_files(sess, out, msg, frame_msg_cap);
    if (kdra_is_locator(folder))
        return kdra_do_list_folder(sess, folder, out, msg, frame_msg_cap);
    kdra_msgf(msg, frame_msg_cap, "no such folder: %s", folder);
    return KDRA_E_NOT_FOUND;
}

} // namespace

int32_t h_validate(const kdra_io *io, const char *settings, char *out, int32_t out_cap) {
    return frame(io, settings, nullptr, 0, out, out_cap,
                 [](const kdra_io *tio, const kdra_cfg &cfg, kdra_buf *result, char *msg) {
                     return with_session(tio, cfg, [&](const kdra_sess *sess) {
                         return kdra_do_validate(sess, cfg.id, result, msg, frame_msg_cap);
                     });
                 });
}

int32_t h_list(const kdra_io *io, const char *settings, const char *folder, char *out,
               int32_t out_cap) {
    return frame(io, settings, folder, measured(folder), out, out_cap,
                 [folder](const kdra_io *tio, const kdra_cfg &cfg, kdra_buf *result, char *msg) {
                     return with_session(tio, cfg, [&](const kdra_sess *sess) {
                         return route_list(sess, folder, result, msg);
                     });
                 });
}

int32_t h_stream_url(const kdra_io *io, const char *settings, const char *entry, char *out,
                     int32_t out_cap) {
    size_t entry_len = measured(entry);
    return frame(
        io, settings, entry, entry_len, out, out_cap,
        [entry, entry_len](const kdra_io *tio, const kdra_cfg &cfg, kdra_buf *result, char *msg) {
            // The link and the item id point into the parsed entry.
            kdra_small_doc doc;
            kdra_text link{};
            kdra_text item_id{};
            int code = kdra_entry_link(entry, entry_len, &doc, &link, &item_id, msg, frame_msg_cap);
            if (code != KDRA_OK)
                return code;
            return with_session(tio, cfg, [&](const kdra_sess *sess) {
                return kdra_do_stream(sess, link, item_id.s, result, msg, frame_msg_cap);
            });
        });
}

int32_t h_download(const kdra_io *io, const char *settings, const char *request, char *out,
                   int32_t out_cap) {
    return frame(io, settings, request, measured(request), out, out_cap,
                 [request](const kdra_io *tio, const kdra_cfg &cfg, kdra_buf *result, char *msg) {
                     return with_session(tio, cfg, [&](const kdra_sess *sess) {
                         int writes = kdra_writes_allowed() ? 1 : 0;
                         return kdra_do_download(sess, request, writes, result, msg, frame_msg_cap);
                     });
                 });
}

const kdra_handler kdra_handler_desc = {"Premiumize", 47,           h_validate,
                                        h_list,       h_stream_url, h_download};

void kdra_writes_set(int allow) {
    s_writes.store(allow ? 1 : 0, std::memory_order_relaxed);
}

int kdra_writes_allowed() {
    return s_writes.load(std::memory_order_relaxed);
}
