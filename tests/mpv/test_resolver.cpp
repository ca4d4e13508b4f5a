// Resolution of kdra:// targets against an account whose answers are
// scripted in libkdra's listing and stream formats.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kdra/kdra.h"
#include "resolver.h"

namespace {

using kdra_mpv::answer;
using kdra_mpv::resolution;
using kdra_mpv::target;
using kdra_mpv::target_kind;

// Builds one listing entry in libkdra's format; the locator defaults to the id. Values are spliced
// in without escaping, so paths passed here hold no quotes or backslashes.
std::string file_entry(const std::string &path, const std::string &id,
                       const std::string &locator = "") {
    std::string loc = locator.empty() ? id : locator;
    return R"({"name":")" + path + R"(","path":")" + path + R"(","folder":false,"size":10,"id":")" +
           id + R"(","locator":")" + loc + "\"}";
}

std::string folder_entry(const std::string &name, const std::string &locator) {
    return R"({"name":")" + name + R"(","path":")" + name + R"(","folder":true,"size":-1,"id":")" +
           locator + R"(","locator":")" + locator + "\"}";
}

std::string array(const std::vector<std::string> &entries) {
    std::string out = "[";
    for (const std::string &e : entries)
        out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
}

// Answers by folder argument and by entry; what is not scripted is not found.
struct scripted : kdra_mpv::account {
    std::map<std::string, answer> lists;
    std::map<std::string, answer> streams; // by the entry's text
    // Consulted only for folders missing from lists, so a test can generate answers for folders it
    // cannot enumerate.
    std::function<answer(const std::string &)> list_fallback;
    std::vector<std::string> calls;

    answer list(const std::string &folder) override {
        calls.push_back("list " + folder);
        if (auto it = lists.find(folder); it != lists.end())
            return it->second;
        if (list_fallback)
            return list_fallback(folder);
        return {KDRA_E_NOT_FOUND, "folder/list: Premiumize error: Folder not found"};
    }
    answer stream(const std::string &entry) override {
        calls.push_back("stream " + entry);
        if (auto it = streams.find(entry); it != streams.end())
            return it->second;
        return {KDRA_E_NOT_FOUND, "item/details: Premiumize error: File not found"};
    }
};

class Resolver : public ::testing::Test {
  protected:
    void SetUp() override {
        // The files listing is flat with full paths and out of order. "Musical/x.wav" checks that
        // the prefix "Music" matches only at a folder boundary.
        acc.lists["files"] = {
            KDRA_OK,
            array({file_entry("Music/02 b.wav", "fMF2"), file_entry("Music/01 a.wav", "fMF1"),
                   file_entry("Musical/x.wav", "fMF9"), file_entry("readme.txt", "fF5")})};
        acc.lists["transfers"] = {
            KDRA_OK, R"([{"name":"Show S01","path":"tD1","folder":true,"size":-1,"id":"tD1",)"
                     R"("locator":"tD1"}])"};
        acc.lists["tD1"] = {
            KDRA_OK, array({folder_entry("Season 1", "fD2"), file_entry("notes.txt", "fF3")})};
        acc.lists["fD2"] = {KDRA_OK, array({file_entry("e02.wav", "fF2", "http://h/dl/F2/e02.wav"),
                                            file_entry("e01.wav", "fF1")})};
        // A file found by path is streamed with its whole listing entry, while a locator is
        // streamed as {"locator":...} alone.
        acc.streams[file_entry("Music/01 a.wav", "fMF1")] = {
            KDRA_OK, R"({"url":"http://h/dl/MF1/01%20a.wav","name":"01 a.wav","size":10})"};
        acc.streams[R"({"locator":"fF1"})"] = {
            KDRA_OK, R"({"url":"http://h/dl/F1/e01.wav","name":"e01.wav","size":10})"};
    }

    resolution resolve(target_kind kind, const std::string &text) {
        return kdra_mpv::resolve(acc, target{kind, text});
    }

    static std::vector<std::string> urls(const resolution &r) {
        std::vector<std::string> out;
        for (const auto &item : r.items)
            out.push_back(item.title + " " + item.url);
        return out;
    }

    scripted acc;
};

TEST_F(Resolver, FileByItsPathPlaysWithItsName) {
    resolution r = resolve(target_kind::file, "Music/01 a.wav");
    ASSERT_EQ(r.code, KDRA_OK) << r.message;
    EXPECT_EQ(r.url, "http://h/dl/MF1/01%20a.wav");
    EXPECT_EQ(r.title, "01 a.wav");
    EXPECT_TRUE(r.items.empty());
}

TEST_F(Resolver, FileWithoutANameFromTheServiceIsTitledByItsPath) {
    acc.streams[file_entry("readme.txt", "fF5")] = {KDRA_OK,
                                                    R"({"url":"http://h/r","name":"","size":-1})"};
    resolution r = resolve(target_kind::file, "readme.txt");
    ASSERT_EQ(r.code, KDRA_OK) << r.message;
    EXPECT_EQ(r.title, "readme.txt");
}

// Items are sorted by full path, not listing order. For the empty prefix, "Music/..." sorts before
// "Musical/x.wav" because '/' sorts before 'a'. Titles are the last path segment.
TEST_F(Resolver, FolderPrefixesBecomePlaylistsInPathOrder) {
    struct row {
        target_kind kind;
        const char *text;
        std::vector<std::string> expected;
    } rows[] = {
        {target_kind::folder_prefix, "Music", {"01 a.wav kdra://fMF1", "02 b.wav kdra://fMF2"}},
        // A folder named without its final slash plays as the folder.
        {target_kind::file, "Music", {"01 a.wav kdra://fMF1", "02 b.wav kdra://fMF2"}},
        {target_kind::folder_prefix,
         "",
         {"01 a.wav kdra://fMF1", "02 b.wav kdra://fMF2", "x.wav kdra://fMF9",
          "readme.txt kdra://fF5"}},
    };
    for (const row &r : rows) {
        resolution res = resolve(r.kind, r.text);
        ASSERT_EQ(res.code, KDRA_OK) << r.text << ": " << res.message;
        EXPECT_EQ(urls(res), r.expected) << r.text;
    }
}

TEST_F(Resolver, MissingPathsAreNamed) {
    struct row {
        target_kind kind;
        const char *text;
        const char *message;
    } rows[] = {
        {target_kind::file, "Music/03 c.wav", "no such file in the account: Music/03 c.wav"},
        {target_kind::file, "Musi", "no such file in the account: Musi"},
        {target_kind::folder_prefix, "Films", "no files under Films/"},
        {target_kind::transfer, "Show S02", "no such transfer with a folder: Show S02"},
        {target_kind::locator, "fZZ", "no such file or folder in the account: fZZ"},
        {target_kind::locator, "tZZ", "no such folder in the account: tZZ"},
    };
    for (const row &r : rows) {
        resolution res = resolve(r.kind, r.text);
        EXPECT_EQ(res.code, KDRA_E_NOT_FOUND) << r.text;
        EXPECT_EQ(res.message, r.message);
        EXPECT_TRUE(res.url.empty() && res.items.empty());
    }
    acc.lists["files"] = {KDRA_OK, "[]"};
    EXPECT_EQ(resolve(target_kind::folder_prefix, "").message, "the account holds no files");
    // The transfer is still listed, but its folder no longer answers.
    acc.lists.erase("tD1");
    EXPECT_EQ(resolve(target_kind::transfer, "Show S01").message,
              "the folder of the transfer Show S01 is gone");
}

TEST_F(Resolver, TransferPlaysItsFolderWithSubfolders) {
    resolution r = resolve(target_kind::transfer, "Show S01");
    ASSERT_EQ(r.code, KDRA_OK) << r.message;
    // The walk descends into "Season 1", and sorting by full path puts "Season 1/..." before
    // "notes.txt" because 'S' sorts before 'n'.
    EXPECT_EQ(urls(r), (std::vector<std::string>{"e01.wav kdra://fF1", "e02.wav kdra://fF2",
                                                 "notes.txt kdra://fF3"}));
    EXPECT_EQ(r.items[0].path, "Season 1/e01.wav");
}

TEST_F(Resolver, LocatorsPlayFilesAndFolders) {
    resolution file = resolve(target_kind::locator, "fF1");
    ASSERT_EQ(file.code, KDRA_OK) << file.message;
    EXPECT_EQ(file.url, "http://h/dl/F1/e01.wav");
    EXPECT_EQ(file.title, "e01.wav");
    // A file locator costs one stream call and no listing.
    EXPECT_EQ(acc.calls, std::vector<std::string>{R"(stream {"locator":"fF1"})"});

    acc.calls.clear();
    // fD2 has no scripted stream, yet it resolves as a folder listing.
    resolution folder = resolve(target_kind::locator, "fD2");
    ASSERT_EQ(folder.code, KDRA_OK) << folder.message;
    EXPECT_EQ(urls(folder), (std::vector<std::string>{"e01.wav kdra://fF1", "e02.wav kdra://fF2"}));

    // A transfer's locator is a folder: no stream is tried.
    acc.calls.clear();
    EXPECT_EQ(resolve(target_kind::locator, "tD1").code, KDRA_OK);
    EXPECT_EQ(acc.calls.front(), "list tD1");
}

TEST_F(Resolver, FailuresOfTheServiceComeBackAsTheyAre) {
    const answer refused{KDRA_E_AUTH, "item/listall: Premiumize error: Invalid api key"};
    const answer down{KDRA_E_TRANSPORT, "folder/list: Timeout was reached"};
    acc.lists["files"] = refused;
    acc.lists["fD2"] = down;
    struct row {
        target_kind kind;
        const char *text;
        answer expected;
    } rows[] = {
        {target_kind::file, "Music/01 a.wav", refused},
        {target_kind::folder_prefix, "Music", refused},
        {target_kind::transfer, "Show S01", down}, // in a subfolder
        {target_kind::locator, "fD2", down},
    };
    for (const row &r : rows) {
        resolution res = resolve(r.kind, r.text);
        EXPECT_EQ(res.code, r.expected.code) << r.text;
        // Code and text come back unchanged, not rewrapped in the resolver's own messages.
        EXPECT_EQ(res.message, r.expected.text) << r.text;
    }
}

TEST_F(Resolver, UnusableAnswersAndEmptyFoldersFailCleanly) {
    // An object where an array is expected gives KDRA_E_FAILED rather than not found.
    acc.lists["files"] = {KDRA_OK, "{\"not\":\"a listing\"}"};
    EXPECT_EQ(resolve(target_kind::folder_prefix, "").code, KDRA_E_FAILED);
    acc.lists["tD1"] = {KDRA_OK, "[]"};
    resolution r = resolve(target_kind::transfer, "Show S01");
    EXPECT_EQ(r.code, KDRA_E_NOT_FOUND);
    EXPECT_EQ(r.message, "nothing to play in the transfer Show S01");
    // A stream answer with an empty url cannot be played, so it fails as well.
    acc.streams[R"({"locator":"fF1"})"] = {KDRA_OK, R"({"url":"","name":"x"})"};
    EXPECT_EQ(resolve(target_kind::locator, "fF1").code, KDRA_E_FAILED);
}

TEST_F(Resolver, FolderWalkEndsOnLoopsAndEndlessDepth) {
    // A folder that holds itself, and a chain of new folders without end.
    acc.lists["fL1"] = {KDRA_OK, array({folder_entry("again", "fL1"), file_entry("x.wav", "fX")})};
    resolution loop = resolve(target_kind::locator, "fL1");
    ASSERT_EQ(loop.code, KDRA_OK) << loop.message;
    // fL1 lists itself, yet its file appears once, so a folder already visited is not walked
    // again.
    EXPECT_EQ(loop.items.size(), 1u);

    acc.calls.clear();
    acc.list_fallback = [](const std::string &folder) {
        // Each folder names the next one, "tC0" to "fC1" to "fC2" and so on, each holding one
        // x.wav, so the depth has no end.
        std::string next = "fC" + std::to_string(std::stoi(folder.substr(2)) + 1);
        return answer{KDRA_OK, array({folder_entry("d", next), file_entry("x.wav", "fX")})};
    };
    resolution chain = resolve(target_kind::locator, "tC0");
    ASSERT_EQ(chain.code, KDRA_OK) << chain.message;
    // Items are not merged by id: one x.wav per level, for the top folder plus max_folder_depth
    // levels below it, while the calls stay within max_folder_lists.
    EXPECT_EQ(chain.items.size(), static_cast<size_t>(kdra_mpv::max_folder_depth + 1));
    EXPECT_LE(acc.calls.size(), static_cast<size_t>(kdra_mpv::max_folder_lists));
}

} // namespace
