// Season and episode numbers in release names: a hand-written forward scanner
// over bytes, trying six forms in a fixed order. No allocation, no locale.
#include "ops/season.h"

#include <cstddef>

#include "base/text.h"

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}

// One or two digits at s not followed by a further digit. Never reads past
// the terminating NUL, which is no digit.
bool short_num(const char *s, int32_t *value, size_t *used) {
    if (!digit(s[0]))
        return false;
    if (!digit(s[1])) {
        *value = s[0] - '0';
        *used = 1;
        return true;
    }
    if (digit(s[2]))
        return false;
    *value = (s[0] - '0') * 10 + (s[1] - '0');
    *used = 2;
    return true;
}

// The first "E" or "e" followed by a short number.
bool rx_episode_e(const char *s, int32_t *ep) {
    size_t used;
    for (; *s; ++s)
        if ((*s == 'E' || *s == 'e') && short_num(s + 1, ep, &used))
            return true;
    return false;
}

// The first "Ep" (exactly this case) followed by a short number.
bool rx_episode_ep(const char *s, int32_t *ep) {
    size_t used;
    for (; *s; ++s)
        if (s[0] == 'E' && s[1] == 'p' && short_num(s + 2, ep, &used))
            return true;
    return false;
}

// The "Ep" search runs only when no "E"/"e" match exists at all.
bool episode_token(const char *s, int32_t *ep) {
    return rx_episode_e(s, ep) || rx_episode_ep(s, ep);
}

bool season_token(const char *s, int32_t *season) {
    size_t used;
    for (; *s; ++s)
        if ((*s == 'S' || *s == 's') && short_num(s + 1, season, &used))
            return true;
    return false;
}

bool has_ci(const char *s, const char *word) {
    for (; *s; ++s)
        if (kdra_starts_with_nocase(s, word))
            return true;
    return false;
}

// "season N episode M" in either case, single spaces. 1 answered, 0 no match
// or a zero at the first match.
bool season_words(const char *s, int32_t *season, int32_t *episode) {
    for (; *s; ++s) {
        if (!kdra_starts_with_nocase(s, "season "))
            continue;
        int32_t n, m;
        size_t used;
        const char *p = s + 7;
        if (!short_num(p, &n, &used))
            continue;
        p += used;
        if (!kdra_starts_with_nocase(p, " episode "))
            continue;
        p += 9;
        if (!short_num(p, &m, &used))
            continue;
        if (n <= 0 || m <= 0)
            return false;
        *season = n;
        *episode = m;
        return true;
    }
    return false;
}

// "<1-2 digits>x<short number>"; the first complete match decides.
bool cross(const char *s, int32_t *season, int32_t *episode) {
    for (; *s; ++s) {
        if (!digit(s[0]))
            continue;
        int32_t n, m;
        size_t used;
        if (!short_num(s, &n, &used))
            continue;
        const char *p = s + used;
        if (*p != 'x' || !short_num(p + 1, &m, &used))
            continue;
        if (n <= 0 || m <= 0)
            return false;
        *season = n;
        *episode = m;
        return true;
    }
    return false;
}

// A space, one to four digits, a space. 1 with the first such number, which
// may be 0.
bool bare_number(const char *s, int32_t *value) {
    for (; *s; ++s) {
        if (s[0] != ' ')
            continue;
        int32_t v = 0;
        size_t n = 0;
        while (n < 5 && digit(s[1 + n]))
            v = v * 10 + (s[1 + n++] - '0');
        if (n >= 1 && n <= 4 && s[1 + n] == ' ') {
            *value = v;
            return true;
        }
    }
    return false;
}

// "S<short>ep<short>" with "ep" in either case; the first match decides.
bool season_ep(const char *s, int32_t *season, int32_t *episode) {
    for (; *s; ++s) {
        if (*s != 'S' && *s != 's')
            continue;
        int32_t n, m;
        size_t used;
        if (!short_num(s + 1, &n, &used))
            continue;
        const char *p = s + 1 + used;
        if (!kdra_starts_with_nocase(p, "ep") || !short_num(p + 2, &m, &used))
            continue;
        if (n <= 0 || m <= 0)
            return false;
        *season = n;
        *episode = m;
        return true;
    }
    return false;
}

// The six forms in order; the order, not the position in the name, decides.
bool recognise(const char *name, int32_t *s, int32_t *e) {
    int32_t ep = 0;
    bool have_ep = episode_token(name, &ep);
    int32_t season = 0;
    if (have_ep && season_token(name, &season) && season > 0 && ep > 0) {
        *s = season;
        *e = ep;
        return true;
    }
    if (season_words(name, s, e) || cross(name, s, e))
        return true;
    // "season" anywhere turns off the bare-number and episode-only forms.
    if (!has_ci(name, "season")) {
        int32_t n;
        if (bare_number(name, &n) && n > 0) {
            *s = (n >= 892 && n <= 1199) ? 21 : 1;
            *e = n;
            return true;
        }
        if (have_ep && ep > 0) {
            *s = 1;
            *e = ep;
            return true;
        }
    }
    return season_ep(name, s, e);
}

} // namespace

int kdra_season_episode(const char *name, int32_t *season, int32_t *episode) {
    if (!name || !*name)
        return 0;
    int32_t s = 0, e = 0;
    if (!recognise(name, &s, &e))
        return 0;
    *season = s;
    *episode = e;
    return 1;
}
