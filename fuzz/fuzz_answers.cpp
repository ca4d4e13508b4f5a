// Service answers: every operation runs against a transport whose answers
// come from the fuzzer's bytes, the way a hostile or broken server would
// answer. The first byte picks the operation; the rest is split at 0xFF
// bytes into the successive answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/buf.h"
#include "base/encode.h"
#include "base/redact.h"
#include "base/text.h"
#include "boundary/handler.h"
#include "kdra/kdra.h"

namespace {

// Cursor over the answers not yet handed out: p moves past each answer and its 0xFF separator,
// while end stays fixed.
struct script {
    const uint8_t *p;
    const uint8_t *end;
};

// Copies the bytes from p up to the next 0xFF (or the end), then steps over that separator. For
// example, "ab\xFFcd" yields "ab" and then "cd", and two 0xFF bytes in a row yield "".
char *next_answer(script *s) {
    const uint8_t *start = s->p;
    while (s->p < s->end && *s->p != 0xFF)
        ++s->p;
    char *text = kdra_strndup(reinterpret_cast<const char *>(start), size_t(s->p - start));
    if (s->p < s->end)
        ++s->p;
    return text;
}

int serve(void *ctx, char **answer, int32_t *status) {
    auto *s = static_cast<script *>(ctx);
    // Once every byte is used up, the transport fails. An operation that needs more requests than
    // the input scripts therefore sees a transport failure.
    if (s->p >= s->end)
        return -1;
    *status = 200;
    *answer = next_answer(s);
    return 0;
}

// GET and POST draw from one shared script and ignore the URL, body and content type. Requests are
// answered purely in the order they are made.
int get_cb(void *ctx, const char *, char **answer, int32_t *status, char **) {
    return serve(ctx, answer, status);
}

int post_cb(void *ctx, const char *, const char *, const char *, char **answer, int32_t *status,
            char **) {
    return serve(ctx, answer, status);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // The operation byte is skipped, so the answers start at the second byte.
    script s{data + 1, data + size};
    // The free slot is null, so the library releases each answer with the C runtime's free().
    kdra_io io{&s, get_cb, post_cb, nullptr};
    const char *settings = "{\"APIKey\":\"fuzz-key\"}";
    char out[256];
    // Writes are switched on before any case runs, so the download cases reach their requests.
    kdra_writes_set(1);
    // For example, a first byte of 13 gives 13 % 8 = 5, the download with KeepInstantOnly.
    switch (data[0] % 8) {
    case 0:
        h_validate(&io, settings, out, sizeof out);
        break;
    case 1:
        h_list(&io, settings, "transfers", out, sizeof out);
        break;
    case 2:
        h_list(&io, settings, "files", out, sizeof out);
        break;
    case 3:
        h_list(&io, settings, "fAb3", out, sizeof out);
        break;
    case 4:
        h_stream_url(&io, settings, "{\"id\":\"fQ7\"}", out, sizeof out);
        break;
    case 5:
        h_download(&io, settings, "{\"Link\":\"http://x/a\",\"KeepInstantOnly\":true}", out,
                   sizeof out);
        break;
    case 6:
        h_download(&io, settings,
                   "{\"Link\":\"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567\","
                   "\"FullSeason\":true,\"Season\":1,\"Episode\":2}",
                   out, sizeof out);
        break;
    default:
        // A success here has no buffer to go to, which exercises the path where the answer is kept
        // only in the per-thread result.
        h_list(&io, settings, "fAb3", nullptr, 0);
        break;
    }
    return 0;
}
