// Generated answers: deterministic texts of realistic sizes and shapes.
#include "answers.h"

#include <cstdint>
#include <cstdio>

namespace {

// A small deterministic generator, so runs compare like with like.
struct lcg {
    // Fixed starting state: every lcg begins here, so each generator function returns the same
    // text for the same n on every run.
    uint64_t s = 0x9e3779b97f4a7c15u;
    uint32_t next() {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return static_cast<uint32_t>(s >> 33);
    }
};

// Exactly 64 characters, so r.next() % 64 in ident picks each one with equal weight and never
// reaches the terminating NUL.
const char id_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Each character consumes one value from r, so a 22-character id advances the shared generator 22
// steps and shifts every later draw.
std::string ident(lcg &r, int len) {
    std::string s;
    for (int i = 0; i < len; ++i)
        s += id_chars[r.next() % 64];
    return s;
}

// These are spliced into the JSON unescaped, so the backslash sequences are already JSON escapes,
// and one title carries raw non-ASCII bytes.
const char *const shows[] = {"The Long Road Home",     "Night Shift",    "Caf\xc3\xa9 Society",
                             "Blue \\\"Planet\\\" II", "Ocean's Eleven", "Dark Matter"};
const char *const tags[] = {"1080p.WEB-DL.DDP5.1.H.264-NTb", "720p.HDTV.x264-KILLERS",
                            "2160p.AMZN.WEB-DL.DDP5.1.HDR.HEVC-FLUX", "1080p.BluRay.x264-ROVERS"};

// "The Long Road Home" -> "The.Long.Road.Home"; escapes stay as they are.
std::string dotted(const char *show) {
    std::string s = show;
    for (char &c : s)
        if (c == ' ')
            c = '.';
    return s;
}

} // namespace

const char *const bench_settings = "{\"RuntimeType\":\"Premiumize\",\"APIKey\":"
                                   "\"Kq7xP2mZ9rT4wV8bN3cLa\",\"CustomName\":\"Cloud\"}";

const char *const bench_direct_entry =
    "{\"name\":\"The.Long.Road.Home.S01E02.1080p.mkv\",\"path\":\"The.Long.Road.Home.S01E02.1080p."
    "mkv\",\"folder\":false,\"size\":1468006400,\"id\":\"fXk3Lq9Zp2Rv\",\"locator\":\"https://"
    "cdn.example/dl/Xk3Lq9Zp2Rv/The.Long.Road.Home.S01E02.1080p.mkv\"}";

// Each entry draws show, tag, season and episode, then 22 values for the id, then size and time.
// Season 3, episode 7 of Dark Matter gives a name of Dark.Matter.S03E07. plus the tag plus .mkv,
// and a path of Dark Matter/Season 3/ followed by that name. With n of 0 the text is just the
// envelope with an empty files array.
std::string listall_answer(int n) {
    lcg r;
    std::string a = "{\"status\":\"success\",\"files\":[";
    a.reserve(static_cast<size_t>(n) * 260 + 64);
    char num[64];
    for (int i = 0; i < n; ++i) {
        const char *show = shows[r.next() % 6];
        const char *tag = tags[r.next() % 4];
        int season = 1 + static_cast<int>(r.next() % 9);
        int episode = 1 + static_cast<int>(r.next() % 24);
        std::snprintf(num, sizeof num, ".S%02dE%02d.", season, episode);
        std::string name = dotted(show) + num + tag + ".mkv";
        if (i)
            a += ',';
        a += "{\"id\":\"" + ident(r, 22) + "\",\"name\":\"" + name + "\",\"path\":\"" + show +
             "/Season " + std::to_string(season) + "/" + name + "\",\"size\":";
        // The unsigned long long base keeps the sum in 64 bits: sizes run from 100000000 to
        // 4099999999, past the 32-bit range.
        a += std::to_string(100000000ull + r.next() % 4000000000u);
        a += ",\"created_at\":" + std::to_string(1600000000 + r.next() % 100000000);
        a += ",\"mime_type\":\"video/x-matroska\"}";
    }
    return a + "]}";
}

std::string directdl_answer(int n) {
    lcg r;
    std::string a = "{\"status\":\"success\",\"content\":[";
    char num[64];
    for (int i = 0; i < n; ++i) {
        // Row 98 is S01E99 and row 99 wraps to S02E01.
        std::snprintf(num, sizeof num, "S%02dE%02d", 1 + i / 99, 1 + i % 99);
        std::string name = std::string("Night.Shift.") + num + ".1080p.WEB-DL.x264.mkv";
        std::string link = "https://cdn.example/dl/" + ident(r, 16) + "/" + name;
        if (i)
            a += ',';
        // The size is written as a quoted string of digits, and stream_link is null on odd rows
        // and a copy of link on even rows.
        a += "{\"path\":\"Night.Shift.Complete.1080p/" + name + "\",\"size\":\"" +
             std::to_string(300000000 + r.next() % 900000000) + "\",\"link\":\"" + link +
             "\",\"stream_link\":" + (i % 2 ? "null" : "\"" + link + "\"") +
             ",\"transcode_status\":\"good_as_is\"}";
    }
    return a + "]}";
}

std::string create_answer() {
    return "{\"status\":\"success\",\"id\":\"xyz321-VREg\",\"name\":\"Night.Shift.S01.1080p\","
           "\"type\":\"savetocloud\"}";
}
