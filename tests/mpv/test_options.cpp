// The plug-in's options and where its key comes from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "options.h"

namespace {

namespace fs = std::filesystem;
using kdra_mpv::options;

// Each conf line tests one rule: a '#' comment and a blank line are skipped, and spaces around '='
// and a trailing "\r" are dropped from the value. An unknown key and an unusable value each give a
// warning, and a line without '=' is reported whole. Warnings come back in the order of their
// lines.
TEST(Options, ConfFileSetsOptionsAndWarnsAboutTheRest) {
    options o;
    std::vector<std::string> warnings;
    kdra_mpv::read_conf(o,
                        "# kdra.conf\n"
                        "api_root = http://127.0.0.1:8931/api/\r\n"
                        "\n"
                        "key_file=~/.config/kdra/key\n"
                        "timeout=2.5\n"
                        "connect_timeout=0\n"
                        "volume=3\n"
                        "timeout=soon\n"
                        "no equals sign\n",
                        warnings);
    EXPECT_EQ(o.api_root, "http://127.0.0.1:8931/api/");
    EXPECT_EQ(o.key_file, "~/.config/kdra/key");
    // "timeout=soon" comes after "timeout=2.5", so 2.5 still standing shows that a refused value
    // leaves the option as it was.
    EXPECT_EQ(o.timeout, 2.5);
    EXPECT_EQ(o.connect_timeout, 0);
    ASSERT_EQ(warnings.size(), 3u);
    // The warnings name options with the "kdra-" prefix used in script-opts, though the conf file
    // writes them bare.
    EXPECT_EQ(warnings[0], "kdra.conf: unknown option kdra-volume");
    EXPECT_EQ(warnings[1], "kdra.conf: kdra-timeout wants seconds (0 to 86400), not 'soon'");
    EXPECT_EQ(warnings[2], "kdra.conf: a line without '=': no equals sign");
}

TEST(Options, TimeoutsMustBeSecondsInRange) {
    // Each value fails in a different way: empty, negative, above 86400, not finite, carrying a
    // unit, or written in hex.
    for (const char *bad : {"", "-1", "1e9", "nan", "inf", "3s", "0x10"}) {
        options o;
        std::string warning;
        EXPECT_FALSE(kdra_mpv::set_option(o, "timeout", bad, warning)) << bad;
        // A default-built options supplies the value to compare against, so a refusal must leave
        // the field untouched.
        EXPECT_EQ(o.timeout, options{}.timeout) << bad;
    }
}

class Credentials : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the Xs in place, so tmpl then names the directory it created.
        char tmpl[] = "/tmp/kdra-mpv-opts-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string &name, const std::string &text) {
        // Binary mode writes the text byte for byte, and the full path is returned so it can be
        // set as an option.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

// Each step adds a source and checks that it wins: the environment key alone, then a key file over
// it, then a settings file over both. A bare key is wrapped as {"APIKey":...}, and the key file's
// spaces and newline are trimmed.
TEST_F(Credentials, SettingsFileThenKeyFileThenEnvironment) {
    options o;
    kdra_mpv::credentials c;
    std::string error;

    ASSERT_TRUE(kdra_mpv::load_credentials(o, "env-key-123", c, error)) << error;
    EXPECT_EQ(c.settings, R"({"APIKey":"env-key-123"})");
    EXPECT_EQ(c.secrets, std::vector<std::string>{"env-key-123"});

    o.key_file = write("key", "  file-key-456\n");
    ASSERT_TRUE(kdra_mpv::load_credentials(o, "env-key-123", c, error)) << error;
    EXPECT_EQ(c.settings, R"({"APIKey":"file-key-456"})");
    EXPECT_EQ(c.secrets, std::vector<std::string>{"file-key-456"});

    o.settings_file = write("settings.json", R"({"APIKey":" json-key-789 ","ID":"x"})");
    ASSERT_TRUE(kdra_mpv::load_credentials(o, "env-key-123", c, error)) << error;
    EXPECT_EQ(c.settings, R"({"APIKey":" json-key-789 ","ID":"x"})");
    // The settings text keeps " json-key-789 " as written, while secrets holds the key trimmed.
    EXPECT_EQ(c.secrets, std::vector<std::string>{"json-key-789"});
}

TEST_F(Credentials, NoKeyOrAnUnreadableFileIsOneLine) {
    struct row {
        std::string key_file, settings_file;
        const char *env;
        std::string error;
    } rows[] = {
        {"", "", nullptr,
         "no API key: set kdra-key_file or kdra-settings in script-opts, or KDRA_API_KEY"},
        {"", "", "",
         "no API key: set kdra-key_file or kdra-settings in script-opts, or KDRA_API_KEY"},
        {(dir_ / "none").string(), "", "env-key-123",
         "cannot read the key file " + (dir_ / "none").string() + ": No such file or directory"},
        {write("blank", " \n"), "", "env-key-123",
         "the key file " + (dir_ / "blank").string() + " holds no key"},
        {"", (dir_ / "none.json").string(), "env-key-123",
         "cannot read the settings file " + (dir_ / "none.json").string() +
             ": No such file or directory"},
    };
    // A null and an empty environment value both count as no key. A key file or settings file that
    // is set but cannot be used is an error even when the environment holds a key.
    for (const row &r : rows) {
        options o;
        o.key_file = r.key_file;
        o.settings_file = r.settings_file;
        kdra_mpv::credentials c;
        std::string error;
        EXPECT_FALSE(kdra_mpv::load_credentials(o, r.env, c, error));
        EXPECT_EQ(error, r.error);
    }
    // A device or a folder is refused at once instead of read without end.
    for (const char *path : {"/dev/zero", "/tmp"}) {
        options o;
        o.key_file = path;
        kdra_mpv::credentials c;
        std::string error;
        EXPECT_FALSE(kdra_mpv::load_credentials(o, "env-key-123", c, error));
        // rfind from position 0 can only match at the start, so this checks the prefix and leaves
        // the system's reason after it unchecked.
        EXPECT_EQ(error.rfind(std::string("cannot read the key file ") + path + ": ", 0), 0u)
            << error;
    }
}

} // namespace
