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

// Strict parse of len bytes (no flags); NULL when the text is not JSON or
// memory ran short, which *no_memory (when given) tells apart.
yyjson_doc *kdra_json_read(const char *text, size_t len, bool *no_memory = nullptr);

// The first member with exactly this key, or NULL.
yyjson_val *kdra_json_get(yyjson_val *obj, const char *key);
// The member's string when it is a JSON string, else NULL.
const char *kdra_json_str(yyjson_val *obj, const char *key);
// The member as a 64-bit integer when it is a JSON integer within the signed
// range; else fallback (real numbers, strings and larger unsigned values).
int64_t kdra_json_int(yyjson_val *obj, const char *key, int64_t fallback);
// True for an object with at least one member.
bool kdra_json_nonempty_obj(yyjson_val *v);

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
