// How the library reads JSON: strict, read-only, first occurrence of a key
// counts, a member of an unexpected type counts as absent.
#pragma once

#include <yyjson.h>

#include <cstddef>
#include <cstdint>

#if !defined(YYJSON_VERSION_HEX) || YYJSON_VERSION_HEX < 0x000A00
#error "kdra needs yyjson 0.10 or newer"
#endif

// yyjson's allocations through the library's heap (plain malloc blocks).
extern const yyjson_alc kdra_json_alc;

// Strict parse of len bytes; NULL when the text is not JSON or memory ran
// short, which *no_memory (when given) tells apart. The values take one
// block of about the input's size rather than yyjson's own estimate.
yyjson_doc *kdra_json_read(const char *text, size_t len, bool *no_memory = nullptr);

// A size the service did not give, or gave in a form that is no size.
inline constexpr int64_t kdra_no_size = -1;

// The first member whose key is these klen bytes, or NULL: a linear walk
// from the first member, so a repeated key resolves to its first occurrence.
inline yyjson_val *kdra_json_getn(yyjson_val *obj, const char *key, size_t klen) {
    if (!yyjson_is_obj(obj) || !key)
        return nullptr;
    yyjson_obj_iter it = yyjson_obj_iter_with(obj);
    yyjson_val *k;
    while ((k = yyjson_obj_iter_next(&it))) {
        if (yyjson_get_len(k) == klen && __builtin_memcmp(yyjson_get_str(k), key, klen) == 0)
            return yyjson_obj_iter_get_val(k);
    }
    return nullptr;
}
// The first member with exactly this key, or NULL. Inline, so that the
// length of a literal key is known when compiling.
inline yyjson_val *kdra_json_get(yyjson_val *obj, const char *key) {
    return key ? kdra_json_getn(obj, key, __builtin_strlen(key)) : nullptr;
}
// Takes k's value into slot when k is key and slot is still empty.
template <size_t L>
inline bool kdra_json_pick_one(yyjson_val *k, const char (&key)[L], yyjson_val *&slot,
                               size_t &missing) {
    if (slot || yyjson_get_len(k) != L - 1 || __builtin_memcmp(yyjson_get_str(k), key, L - 1) != 0)
        return false;
    slot = yyjson_obj_iter_get_val(k);
    --missing;
    return true;
}
// The first member of each of the literal keys in one walk over obj: vals[i]
// is the value of keys[i], or NULL when it is absent.
template <size_t... L>
inline void kdra_json_pick(yyjson_val *obj, yyjson_val **vals, const char (&...keys)[L]) {
    size_t missing = sizeof...(L);
    for (size_t i = 0; i < missing; ++i)
        vals[i] = nullptr;
    if (!yyjson_is_obj(obj))
        return;
    yyjson_obj_iter it = yyjson_obj_iter_with(obj);
    yyjson_val *k;
    while (missing && (k = yyjson_obj_iter_next(&it))) {
        size_t i = 0;
        (void)(kdra_json_pick_one(k, keys, vals[i++], missing) || ...);
    }
}
// The member's string when it is a JSON string, else NULL.
inline const char *kdra_json_str(yyjson_val *obj, const char *key) {
    yyjson_val *v = kdra_json_get(obj, key);
    return yyjson_is_str(v) ? yyjson_get_str(v) : nullptr;
}
// The value as a 64-bit integer when it is a JSON integer within the signed
// range; else fallback (real numbers, strings and larger unsigned values).
int64_t kdra_json_int_of(yyjson_val *v, int64_t fallback);
// The same for the member key.
inline int64_t kdra_json_int(yyjson_val *obj, const char *key, int64_t fallback) {
    return kdra_json_int_of(kdra_json_get(obj, key), fallback);
}

// A string of a parsed document, borrowed, with its length. s is NULL when
// the value was not a string.
struct kdra_text {
    const char *s;
    size_t n;
    explicit operator bool() const { return s != nullptr; }
};
// The value's string when it is a JSON string.
inline kdra_text kdra_json_text(yyjson_val *v) {
    if (!yyjson_is_str(v))
        return {nullptr, 0};
    return {yyjson_get_str(v), yyjson_get_len(v)};
}
// t when it is non-empty (up to a first NUL, as writers copy it), else none.
inline kdra_text kdra_nonempty_text(kdra_text t) {
    return t.s && t.n && t.s[0] ? t : kdra_text{nullptr, 0};
}
// True for an object with at least one member.
inline bool kdra_json_nonempty_obj(yyjson_val *v) {
    return yyjson_is_obj(v) && yyjson_obj_size(v) > 0;
}

// A short text parsed with its memory inside this record, on the stack,
// rather than on the heap; a longer one goes to the heap as with
// kdra_json_read. The document lives as long as the record.
class kdra_small_doc {
  public:
    kdra_small_doc() noexcept = default;
    kdra_small_doc(const kdra_small_doc &) = delete;
    kdra_small_doc &operator=(const kdra_small_doc &) = delete;
    ~kdra_small_doc() { yyjson_doc_free(doc_); }
    // Strict parse, as kdra_json_read; NULL when the text is not JSON.
    yyjson_doc *read(const char *text, size_t len, bool *no_memory = nullptr);
    yyjson_val *root() const noexcept { return doc_ ? yyjson_doc_get_root(doc_) : nullptr; }

  private:
    // The area is handed out front to back; a block is never given back
    // before the whole document goes, and only the last one can grow.
    static void *take(void *ctx, size_t n);
    static void *grow(void *ctx, void *p, size_t old_n, size_t n);
    static void give_back(void *ctx, void *p);

    yyjson_doc *doc_ = nullptr;
    size_t used_ = 0;
    size_t last_ = 0;
    alignas(16) char area_[4096];
};

// Frees the document when it goes out of scope.
class kdra_doc_owner {
  public:
    explicit kdra_doc_owner(yyjson_doc *d = nullptr) noexcept : d_(d) {}
    kdra_doc_owner(const kdra_doc_owner &) = delete;
    kdra_doc_owner &operator=(const kdra_doc_owner &) = delete;
    ~kdra_doc_owner() { yyjson_doc_free(d_); }
    yyjson_doc *get() const noexcept { return d_; }
    yyjson_val *root() const noexcept { return d_ ? yyjson_doc_get_root(d_) : nullptr; }
    void reset(yyjson_doc *d = nullptr) noexcept {
        yyjson_doc_free(d_);
        d_ = d;
    }
    yyjson_doc *release() noexcept {
        yyjson_doc *d = d_;
        d_ = nullptr;
        return d;
    }

  private:
    yyjson_doc *d_;
};
