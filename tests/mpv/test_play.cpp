// mpv plays the account through kdra-mpv.so: the real player, headless,
// against the loopback double serving WAV files made for the run.
#include <gtest/gtest.h>
#include <yyjson.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "raw_http.h"
#include "service_double.h"

// POSIX requires the program to declare environ itself; it is copied below to build the child's
// environment.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

// Whatever happens, a run is ended after this long.
constexpr auto run_limit = std::chrono::seconds(60);

struct run_result {
    int status = -1; // exit status; -1 when mpv did not exit by itself
    std::string output;
    // Wall time from spawn until the child is reaped, which lets a test show that a timeout ended
    // the run early.
    double seconds = 0;
};

// Runs mpv with stdout and stderr captured together; the environment is this
// process's without KDRA_API_KEY, plus `key` when one is given.
run_result run_mpv(const std::vector<std::string> &args, const char *key) {
    // Any inherited KDRA_API_KEY is dropped, so only the test decides whether mpv sees a key; 13
    // is the length of "KDRA_API_KEY=".
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "KDRA_API_KEY=", 13) != 0)
            env_text.push_back(*e);
    if (key)
        env_text.push_back(std::string("KDRA_API_KEY=") + key);
    // env points into the strings of env_text, so env_text must not change after this.
    std::vector<char *> env;
    for (std::string &s : env_text)
        env.push_back(s.data());
    env.push_back(nullptr);

    // --no-config keeps the user's mpv configuration out, and the null video and audio outputs
    // make the run headless. The plug-in path is joined to "--script=" by literal concatenation,
    // so KDRA_MPV_PLUGIN must be a string literal.
    std::vector<std::string> argv_text{KDRA_MPV_PROGRAM, "--no-config", "--vo=null", "--ao=null",
                                       "--script=" KDRA_MPV_PLUGIN};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : argv_text)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    run_result r;
    // With O_CLOEXEC the pipe ends do not pass into mpv. The only exception is the dup2 copies
    // onto 1 and 2, because dup2 does not carry the close-on-exec flag.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // stdin comes from /dev/null, so mpv cannot read the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    auto start = clock_type::now();
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end, or the read side would never see end of file and every
    // run would last until run_limit.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        r.output = "cannot start mpv";
        return r;
    }
    bool killed = false;
    // Output is read until the pipe closes. Once run_limit has passed, mpv is killed once, and
    // reading goes on until the closed pipe ends the loop.
    for (;;) {
        auto left = run_limit - (clock_type::now() - start);
        if (left <= clock_type::duration::zero() && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        pollfd p{fds[0], POLLIN, 0};
        // After the kill the time left is zero or less, so a fixed one-second wait is used
        // instead.
        int ms = killed ? 1000
                        : static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (poll(&p, 1, ms) < 0)
            break;
        char buf[4096];
        ssize_t n = read(fds[0], buf, sizeof buf);
        // A read of 0 or an error while poll reported data or a hang-up marks the end of mpv's
        // output.
        if (n <= 0 && (p.revents & (POLLHUP | POLLIN)))
            break;
        if (n > 0)
            r.output.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    r.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    // A killed run, or one ended by a signal, reports -1, so tests that expect 0 or 2 fail on a
    // hang.
    r.status = !killed && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class Play : public ::testing::Test {
  protected:
    // Runs once for the suite: a temporary directory with a Music folder holding two WAV files.
    // The KDRA_MAKE_WAV script makes each file from its path, 1 and a hertz value, and the path is
    // single-quoted for the shell because the names contain spaces.
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/kdra-mpv-play-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // dir_ is static and heap-held so the whole suite shares it; TearDownTestSuite deletes it.
        dir_ = new fs::path(tmpl);
        fs::create_directory(*dir_ / "Music");
        for (auto [name, hertz] : {std::pair{"01 first.wav", "440"}, {"02 second.wav", "660"}}) {
            std::string cmd = std::string(KDRA_PYTHON " " KDRA_MAKE_WAV " '") +
                              (*dir_ / "Music" / name).string() + "' 1 " + hertz;
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(*dir_, ec);
        delete dir_;
    }

    // Each test gets a fresh double, so recorded requests and set faults never carry over between
    // tests.
    void SetUp() override {
        svc_ = std::make_unique<kdra_double::service>(
            kdra_double::read_file(kdra_double::default_fixture_path()));
        svc_->set_media_folder((*dir_ / "Music").string(), "Music");
        ASSERT_TRUE(svc_->start());
    }

    // The script-opts point the plug-in at the double with 2-second timeouts. The playing message
    // prints "title: ..." for tests to search for. Extra options go before the URL.
    run_result play(const std::string &url, const char *key, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--script-opts=kdra-api_root=" + svc_->api_root() +
                                          ",kdra-timeout=2,kdra-connect_timeout=2",
                                      "--term-playing-msg=title: ${media-title}"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(url);
        return run_mpv(args, key);
    }

    // The media links the double served.
    std::vector<std::string> fetched() const {
        std::vector<std::string> out;
        for (const auto &req : svc_->requests())
            if (req.path.starts_with("/dl/"))
                out.push_back(req.path.substr(req.path.rfind('/') + 1));
        return out;
    }

    std::string key() const { return svc_->api_key(); }

    static fs::path *dir_;
    std::unique_ptr<kdra_double::service> svc_;
};

fs::path *Play::dir_ = nullptr;

TEST_F(Play, FilePlaysToItsEnd) {
    // -v makes the output verbose, so the final check that the key never appears covers verbose
    // logging too.
    run_result r = play("kdra://files/Music/01%20first.wav", key().c_str(), {"-v"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("title: 01 first.wav"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Exiting... (End of file)"), std::string::npos) << r.output;
    // Together with the loop below, at least one download happened and every download was of this
    // file.
    EXPECT_NE(fetched(), std::vector<std::string>{});
    for (const std::string &f : fetched())
        EXPECT_EQ(f, "01 first.wav");
    EXPECT_EQ(r.output.find(key()), std::string::npos);
}

TEST_F(Play, FolderPrefixPlaysItsFilesInOrder) {
    run_result r = play("kdra://files/Music/", key().c_str());
    EXPECT_EQ(r.status, 0) << r.output;
    size_t first = r.output.find("title: 01 first.wav");
    size_t second = r.output.find("title: 02 second.wav");
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(second, std::string::npos) << r.output;
    // The first title must be printed before the second, so the folder plays in file order.
    EXPECT_LT(first, second);
    std::vector<std::string> got = fetched();
    EXPECT_NE(std::find(got.begin(), got.end(), "01 first.wav"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "02 second.wav"), got.end());
    EXPECT_NE(r.output.find("Exiting... (End of file)"), std::string::npos) << r.output;
}

TEST_F(Play, FailuresEndWithMpvsErrorStatusAndNameTheProblem) {
    // A wrong key with its own text lets each row check that neither the key sent nor the real key
    // shows in the output.
    const std::string wrong = "wrong-key-Zq81xYw3";
    struct row {
        std::string url;
        std::string key;
        std::string line;
    } rows[] = {
        {"kdra://files/Music/03%20third.wav", key(),
         "cannot play kdra://files/Music/03%20third.wav: no such file in the account: "
         "Music/03 third.wav"},
        {"kdra://files/Music/01%20first.wav", wrong,
         "cannot play kdra://files/Music/01%20first.wav: the service refused the API key"},
        {"kdra://files/Music/", wrong,
         "cannot play kdra://files/Music/: the service refused the API key"},
    };
    for (const row &r : rows) {
        // Everything verbose but the plug-in, which shows its errors only.
        run_result res = play(r.url, r.key.c_str(), {"--msg-level=all=v,kdra_mpv=error"});
        // Every failure must end mpv with exit status 2, and the plug-in's line must carry the URL
        // and the reason.
        EXPECT_EQ(res.status, 2) << res.output;
        EXPECT_NE(res.output.find("[kdra_mpv] " + r.line), std::string::npos) << res.output;
        EXPECT_EQ(res.output.find(r.key), std::string::npos) << res.output;
        EXPECT_EQ(res.output.find(key()), std::string::npos) << res.output;
    }
    // No row fetched media: each failure stops before any download link is requested.
    EXPECT_EQ(fetched(), std::vector<std::string>{});
}

TEST_F(Play, NoKeyIsOneLine) {
    // With nullptr the child gets no KDRA_API_KEY, and play sets neither a key file nor a settings
    // file.
    run_result r = play("kdra://files/Music/01%20first.wav", nullptr);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("no API key"), std::string::npos) << r.output;
}

TEST_F(Play, SlowFolderListingEndsWithTheTimeoutMessage) {
    // The media folder's locator, from the double's root folder.
    e2e::raw_answer root = e2e::raw_fetch(svc_->api_root() + "folder/list?apikey=" + key());
    std::unique_ptr<yyjson_doc, decltype(&yyjson_doc_free)> doc(
        yyjson_read(root.body.data(), root.body.size(), 0), &yyjson_doc_free);
    std::string id;
    size_t i, n;
    yyjson_val *row;
    yyjson_arr_foreach(yyjson_obj_get(yyjson_doc_get_root(doc.get()), "content"), i, n, row) {
        if (std::string(yyjson_get_str(yyjson_obj_get(row, "name"))) == "Music")
            id = yyjson_get_str(yyjson_obj_get(row, "id"));
    }
    ASSERT_FALSE(id.empty()) << root.body;

    kdra_double::fault slow;
    slow.delay_ms = 30000;
    // Only folder/list is delayed by 30 seconds, longer than the kdra-timeout=1 that
    // --script-opts-append adds after play's kdra-timeout=2.
    svc_->set_fault("folder/list", slow);
    run_result r = play("kdra://f" + id, key().c_str(), {"--script-opts-append=kdra-timeout=1"});
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("the service did not answer in time (kdra-timeout=1"),
              std::string::npos)
        << r.output;
    // Under 15 seconds shows that the 1-second timeout ended the run, not the 30-second delay or
    // run_limit.
    EXPECT_LT(r.seconds, 15) << r.output;
}

} // namespace
