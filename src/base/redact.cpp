// Credentials out of URLs and texts: user information dropped, "apikey"
// values and bearer tokens masked, the account's key masked in every
// spelling. Purely textual; nothing of a parameter is appended before it is
// judged, so even a result cut short never shows a secret.
#include "base/redact.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KDRA_HAVE_AVX2_PATH 1
#endif
#include <initializer_list>

#include "base/buf.h"
#include "base/encode.h"
#include "base/result.h"
#include "base/text.h"

namespace {

bool ascii_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool scheme_char(char c) {
    return ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where processing starts after the scheme and user information; appends
// the scheme and "://" to out when url opens an authority.
const char *skip_userinfo(const char *url, kdra_buf *out, bool *ok) {
    const char *sep = std::strstr(url, "://");
    if (!sep || sep == url || !ascii_alpha(url[0]))
        return url;
    for (const char *p = url + 1; p < sep; ++p)
        if (!scheme_char(*p))
            return url;
    const char *auth = sep + 3;
    size_t auth_len = std::strcspn(auth, "/?#");
    if (!kdra_buf_add(out, url, static_cast<size_t>(auth - url)))
        *ok = false;
    const char *at = nullptr;
    for (const char *p = auth; p < auth + auth_len; ++p)
        if (*p == '@')
            at = p;
    return at ? at + 1 : auth;
}

// Appends url to b with its user information dropped and every "apikey"
// value masked. False when memory ran short; nothing of a parameter is
// appended before it is judged, so even a partial text shows no secret.
bool redact(const char *url, kdra_buf *b) {
    bool ok = true;
    const char *p = skip_userinfo(url, b, &ok);
    while (ok) {
        size_t run = std::strcspn(p, "?&");
        if (!kdra_buf_add(b, p, run))
            return false;
        p += run;
        if (!*p)
            return true;
        if (!kdra_buf_add(b, p, 1))
            return false;
        ++p;
        if (kdra_starts_with_nocase(p, "apikey=")) {
            if (!kdra_buf_adds(b, "apikey=***"))
                return false;
            p += std::strcspn(p, "&#");
        }
    }
    return false;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

constexpr const char *param_name = "apikey=";

// Writes into a caller's buffer, keeping at most cap - 1 bytes and a NUL.
struct bounded {
    char *out;
    size_t cap;
    size_t len = 0;
    void add(const char *s, size_t n) {
        size_t room = cap - 1 - len;
        if (n > room)
            n = room;
        std::memcpy(out + len, s, n);
        len += n;
        out[len] = '\0';
    }
};

// The length of "scheme://" when p opens a URL inside text: a letter that
// follows no scheme character, scheme characters, then "://"; else 0.
size_t url_head(const char *text, const char *p) {
    if (!ascii_alpha(*p) || (p > text && scheme_char(p[-1])))
        return 0;
    const char *q = p + 1;
    while (scheme_char(*q))
        ++q;
    return std::strncmp(q, "://", 3) == 0 ? static_cast<size_t>(q + 3 - p) : 0;
}

// Keys and cut parts shorter than this pass as ordinary text.
constexpr size_t min_key = 4;

constexpr int not_hex = -1;

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return not_hex;
}

// The ways the key is written: as it is, percent-encoded as URLs and form
// bodies carry it (hex digits in either case), or escaped by the JSON
// string writer.
enum class spelling { plain, percent, json };

// How many bytes from p (up to end) spell the key the given way. 0 when
// they do not; *cut tells that the text ended while they still matched.
size_t spelled(const char *p, const char *end, const char *key, spelling how, bool *cut) {
    const char *start = p;
    *cut = false;
    // Takes the next byte when it is the expected one.
    auto take = [&](auto fits) {
        if (p == end) {
            *cut = true;
            return false;
        }
        if (!fits(*p))
            return false;
        ++p;
        return true;
    };
    auto byte = [&](unsigned char want) {
        return take([want](char c) { return static_cast<unsigned char>(c) == want; });
    };
    char scratch[7];
    for (const unsigned char *k = reinterpret_cast<const unsigned char *>(key); *k; ++k) {
        bool ok = true;
        if (how == spelling::percent && !kdra_url_unreserved(*k)) {
            ok = byte('%') && take([&](char c) { return hex_value(c) == (*k >> 4); }) &&
                 take([&](char c) { return hex_value(c) == (*k & 15); });
        } else if (const char *esc =
                       how == spelling::json ? kdra_json_escape(*k, scratch) : nullptr) {
            for (; ok && *esc; ++esc)
                ok = byte(static_cast<unsigned char>(*esc));
        } else {
            ok = byte(*k);
        }
        if (!ok)
            return *cut ? static_cast<size_t>(p - start) : 0;
    }
    return static_cast<size_t>(p - start);
}

// Masks every spelling of key in len bytes of text, left to right without
// overlap; with cut_tail also a leading part of at least min_key bytes that
// the end of the text cuts.
void scrub(char *text, size_t len, const char *key, std::initializer_list<spelling> ways,
           bool cut_tail) {
    if (!text || !key || std::strlen(key) < min_key)
        return;
    // A spelling starts with the key's first byte, or with "%" or "\\" when
    // that byte is encoded or escaped.
    const unsigned char first = static_cast<unsigned char>(key[0]);
    char scratch[7];
    const bool pct = !kdra_url_unreserved(first);
    const bool esc = kdra_json_escape(first, scratch) != nullptr;
    char *end = text + len;
    for (char *p = text; p < end;) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c != first && !(pct && c == '%') && !(esc && c == '\\')) {
            ++p;
            continue;
        }
        size_t n = 0;
        for (spelling how : ways) {
            bool cut = false;
            size_t m = spelled(p, end, key, how, &cut);
            if (cut && !(cut_tail && m >= min_key))
                m = 0;
            n = m > n ? m : n;
        }
        if (n == 0) {
            ++p;
            continue;
        }
        std::memset(p, '*', n);
        p += n;
    }
}

} // namespace

void kdra_redact_into(const char *url, char *out, size_t out_cap) {
    if (out_cap == 0 || !out)
        return;
    out[0] = '\0';
    if (!url)
        return;
    kdra_buf_owner b;
    redact(url, &b.b); // on failure the text so far still shows no secret
    kdra_msgf(out, out_cap, "%s", b.c_str());
}

void kdra_redact_text(const char *text, char *out, size_t out_cap) {
    if (out_cap == 0 || !out)
        return;
    out[0] = '\0';
    if (!text)
        return;
    bounded w{out, out_cap};
    for (const char *p = text; *p;) {
        if (size_t head = url_head(text, p)) {
            // The scheme and "://" stay; user information before the host goes.
            w.add(p, head);
            p += head;
            size_t auth = std::strcspn(p, "/?# \t");
            for (const char *q = p + auth; q > p; --q)
                if (q[-1] == '@') {
                    p = q;
                    break;
                }
            continue;
        }
        bool after_delimiter = *p == '?' || *p == '&';
        bool word_start = p == text || blank(p[-1]);
        if ((after_delimiter && kdra_starts_with_nocase(p + 1, param_name)) ||
            (word_start && kdra_starts_with_nocase(p, param_name))) {
            // The value ends at "&", "#" or a blank.
            if (after_delimiter)
                w.add(p++, 1);
            w.add(param_name, std::strlen(param_name));
            w.add("***", 3);
            p += std::strlen(param_name);
            p += std::strcspn(p, "&# \t");
            continue;
        }
        if ((p == text || !scheme_char(p[-1])) && kdra_starts_with_nocase(p, "bearer") &&
            blank(p[6])) {
            const char *token = p + 6;
            while (blank(*token))
                ++token;
            w.add(p, static_cast<size_t>(token - p));
            p = token;
            if (*p) {
                w.add("***", 3);
                p += std::strcspn(p, " \t");
            }
            continue;
        }
        w.add(p++, 1);
    }
}

void kdra_scrub(char *text, const char *key) {
    if (text)
        scrub(text, std::strlen(text), key, {spelling::plain, spelling::percent}, true);
}

namespace {

// The bytes that percent-encoding leaves as they are (A-Z a-z 0-9 - . _ ~);
// JSON strings do not escape any of them either.
constexpr auto unreserved_bytes = [] {
    struct table {
        bool on[256] = {};
    } t;
    for (int c = 0; c < 256; ++c)
        t.on[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == '~';
    return t;
}();

// The length of key when every spelling of it is the key itself, else 0.
size_t spelled_one_way(const char *key) {
    // The NUL is not in the table, so one test per byte finds the end too.
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    while (unreserved_bytes.on[*k])
        ++k;
    return *k ? 0 : static_cast<size_t>(k - reinterpret_cast<const unsigned char *>(key));
}

#ifdef KDRA_HAVE_AVX2_PATH
// find_key on processors with AVX2: sixty-four places a step. Returns where
// it stopped in *p when nothing was found there, for the caller to finish.
__attribute__((target("avx2"))) char *find_key_wide(char **p, char *end, const char *key,
                                                    size_t k) {
    const __m256i first = _mm256_set1_epi8(key[0]);
    const __m256i last = _mm256_set1_epi8(key[k - 1]);
    char *q = *p;
    for (; end - q >= static_cast<ptrdiff_t>(k + 63); q += 64) {
        uint64_t m = 0;
        for (int half = 1; half >= 0; --half) {
            const char *at = q + 32 * half;
            __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
            __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + k - 1));
            __m256i both =
                _mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last));
            m = m << 32 | static_cast<uint32_t>(_mm256_movemask_epi8(both));
        }
        for (; m; m &= m - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctzll(m));
            if (std::memcmp(q + i + 1, key + 1, k - 2) == 0)
                return q + i;
        }
    }
    *p = q;
    return nullptr;
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// The first occurrence of the k bytes of key (k >= 2) in [p, end), or NULL.
// Sixty-four (AVX2) or thirty-two (SSE2) positions at a time are tested for
// the key's first and last byte together, so that only likely places are
// compared in full.
char *find_key(char *p, char *end, const char *key, size_t k) {
#ifdef KDRA_HAVE_AVX2_PATH
    if (end - p >= static_cast<ptrdiff_t>(k + 63) && has_avx2())
        if (char *hit = find_key_wide(&p, end, key, k))
            return hit;
#endif
#ifdef __SSE2__
    // Each byte spread over a word first: set1_epi8 of a byte read from
    // memory goes through the stack with some compilers.
    auto spread = [](char c) {
        return _mm_set1_epi32(static_cast<int>(static_cast<unsigned char>(c) * 0x01010101u));
    };
    const __m128i first = spread(key[0]);
    const __m128i last = spread(key[k - 1]);
    auto candidates = [&](const char *at) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + k - 1));
        return static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    };
    auto first_match = [&](uint32_t m) -> char * {
        for (; m; m &= m - 1) {
            unsigned i = static_cast<unsigned>(__builtin_ctz(m));
            if (std::memcmp(p + i + 1, key + 1, k - 2) == 0)
                return p + i;
        }
        return nullptr;
    };
    for (; end - p >= static_cast<ptrdiff_t>(k + 31); p += 32)
        if (char *hit = first_match(candidates(p) | candidates(p + 16) << 16))
            return hit;
    if (end - p >= static_cast<ptrdiff_t>(k + 15)) {
        if (char *hit = first_match(candidates(p)))
            return hit;
        p += 16;
    }
    // Fewer than sixteen places are left: a call to memmem would cost more.
    for (; end - p >= static_cast<ptrdiff_t>(k); ++p)
        if (*p == key[0] && std::memcmp(p + 1, key + 1, k - 1) == 0)
            return p;
    return nullptr;
#else
    if (static_cast<size_t>(end - p) < k)
        return nullptr;
    return static_cast<char *>(memmem(p, static_cast<size_t>(end - p), key, k));
#endif
}

} // namespace

void kdra_scrub_json(char *text, size_t len, const char *key) {
    if (!text || !key)
        return;
    // The usual key (letters and digits) is written the same way in URLs and
    // in JSON: one fast search for it alone tells whether there is anything
    // to mask, which there almost never is.
    size_t k = spelled_one_way(key);
    char *end = text + len;
    if (k >= min_key && !find_key(text, end, key, k))
        return;
    // Only string values are masked: member names, numbers and literals are
    // the writer's own, and a key that happens to equal one of them must not
    // break the output. The text is JSON this library wrote.
    for (char *p = text; p < end; ++p) {
        if (*p != '"')
            continue;
        char *value = ++p;
        while (p < end && *p != '"')
            p += *p == '\\' ? 2 : 1;
        if (p >= end)
            return;
        char *after = p + 1;
        while (after < end && blank(*after))
            ++after;
        if (after == end || *after != ':')
            scrub(value, static_cast<size_t>(p - value), key,
                  {spelling::plain, spelling::percent, spelling::json}, false);
    }
}
