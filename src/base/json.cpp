// Strict, read-only JSON access shared by every reader of host and service JSON.
#include "base/json.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"

namespace {
void *alc_malloc(void *, size_t n) {
    return kdra_malloc(n);
}
void *alc_realloc(void *, void *p, size_t, size_t n) {
    return kdra_realloc(p, n);
}
void alc_free(void *, void *p) {
    std::free(p);
}
// A parsed document's blocks may serve the call again (see kdra_spare_put).
void doc_free(void *, void *p) {
    kdra_spare_put(p);
}
const yyjson_alc doc_alc = {alc_malloc, alc_realloc, doc_free, nullptr};
// yyjson sizes its value block from a fixed guess of one value per 6 bytes
// of input, about 2.7 times the input's size. Read with
// YYJSON_READ_STOP_WHEN_DONE it starts small and grows by half instead; this
// allocator serves that first small request from one block of the input's
// size (one value per 16 bytes, more than the service's answers need) and
// lets it grow in place up to there, so a large answer costs one allocation
// and little more than its size in values.
struct sized_alc {
    size_t hint;
    void *block;
    size_t cap;
};

void *sized_malloc(void *ctx, size_t n) {
    auto *a = static_cast<sized_alc *>(ctx);
    if (a->block || n >= a->hint)
        return kdra_malloc(n);
    size_t cap = a->hint;
    void *p = kdra_spare_take(a->hint, &cap);
    if (!p)
        p = kdra_malloc(a->hint);
    if (p) {
        a->block = p;
        a->cap = cap;
    }
    return p;
}

void *sized_realloc(void *ctx, void *p, size_t, size_t n) {
    auto *a = static_cast<sized_alc *>(ctx);
    bool ours = p && p == a->block;
    if (ours && n <= a->cap)
        return p;
    void *q = kdra_realloc(p, n);
    if (ours && q) {
        a->block = q;
        a->cap = n;
    }
    return q;
}

void sized_free(void *ctx, void *p) {
    auto *a = static_cast<sized_alc *>(ctx);
    if (p && p == a->block)
        a->block = nullptr;
    std::free(p);
}

bool json_blank(const char *p, const char *end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

} // namespace

const yyjson_alc kdra_json_alc = {alc_malloc, alc_realloc, alc_free, nullptr};

yyjson_doc *kdra_json_read(const char *text, size_t len, bool *no_memory) {
    if (no_memory)
        *no_memory = false;
    if (!text)
        return nullptr;
    yyjson_read_err err{};
    sized_alc a{len, nullptr, 0};
    yyjson_alc alc{sized_malloc, sized_realloc, sized_free, &a};
    // yyjson does not modify the input without YYJSON_READ_INSITU.
    yyjson_doc *doc =
        yyjson_read_opts(const_cast<char *>(text), len, YYJSON_READ_STOP_WHEN_DONE, &alc, &err);
    if (!doc) {
        if (no_memory)
            *no_memory = err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION;
        return nullptr;
    }
    // The blocks are plain heap blocks; a ends here.
    doc->alc = doc_alc;
    // Strict JSON: nothing but white space after the value.
    if (!json_blank(text + yyjson_doc_get_read_size(doc), text + len)) {
        yyjson_doc_free(doc);
        return nullptr;
    }
    return doc;
}

void *kdra_small_doc::take(void *ctx, size_t n) {
    auto *d = static_cast<kdra_small_doc *>(ctx);
    size_t at = (d->used_ + 15) & ~size_t{15};
    if (at > sizeof d->area_ || n > sizeof d->area_ - at)
        return nullptr;
    d->last_ = at;
    d->used_ = at + n;
    return d->area_ + at;
}

void *kdra_small_doc::grow(void *ctx, void *p, size_t old_n, size_t n) {
    auto *d = static_cast<kdra_small_doc *>(ctx);
    if (p == d->area_ + d->last_ && n <= sizeof d->area_ - d->last_) {
        d->used_ = d->last_ + n;
        return p;
    }
    void *q = take(ctx, n);
    if (q)
        std::memcpy(q, p, old_n < n ? old_n : n);
    return q;
}

void kdra_small_doc::give_back(void *, void *) {}

yyjson_doc *kdra_small_doc::read(const char *text, size_t len, bool *no_memory) {
    yyjson_doc_free(doc_);
    doc_ = nullptr;
    used_ = last_ = 0;
    if (no_memory)
        *no_memory = false;
    // yyjson's bound on what a parse may ask for; a text that may need more
    // goes to the heap.
    size_t need = yyjson_read_max_memory_usage(len, 0);
    if (!text || need == 0 || need > sizeof area_)
        return doc_ = kdra_json_read(text, len, no_memory);
    const yyjson_alc alc = {take, grow, give_back, this};
    // Strict JSON: no flags, so nothing may follow the value.
    yyjson_read_err err{};
    doc_ = yyjson_read_opts(const_cast<char *>(text), len, 0, &alc, &err);
    // Should yyjson ever ask for more than its own bound, the heap serves.
    if (!doc_ && err.code == YYJSON_READ_ERROR_MEMORY_ALLOCATION)
        doc_ = kdra_json_read(text, len, no_memory);
    return doc_;
}

int64_t kdra_json_int_of(yyjson_val *v, int64_t fallback) {
    if (yyjson_is_sint(v))
        return yyjson_get_sint(v);
    // Unsigned values above the signed range are no usable size.
    if (yyjson_is_uint(v) && yyjson_get_uint(v) <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(yyjson_get_uint(v));
    return fallback;
}
