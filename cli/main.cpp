// kdra: a command-line host for libkdra. It loads the library with dlopen,
// selects a transport (HTTP through kdra_curl, or the scripted fake) and runs
// one operation per invocation.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo.h"
#include "file.h"
#include "format.h"
#include "guard.h"
#include "host.h"
#include "json.h"
#include "library.h"
#include "visible.h"

namespace kdra_cli {
namespace {

constexpr const char *cli_version = "1.0.0";

// Option groups, for what each command accepts.
enum option_group : unsigned {
    // Each group is one bit, so a command's accepted groups and the groups used on the command
    // line compare as masks; parse_args checks exactly these four bits.
    opt_library = 1u << 0,
    opt_account = 1u << 1, // --settings, --api-key, --api-root, --transport, --script
    opt_json = 1u << 2,
    opt_add = 1u << 3, // --season, --episode, --full-season, --keep-instant-only
};

// One row of the command table: the bounds on positional arguments after the command name, the
// option groups it accepts, and its help texts.
struct command_info {
    const char *name;
    int min_args;
    int max_args;
    unsigned groups;
    const char *usage;
    const char *help;
};

constexpr const char *account_options =
    "  --settings FILE      the host's settings JSON (holds the API key)\n"
    "  --api-key-file FILE  read the API key from FILE (one line)\n"
    "  --api-key KEY        the API key itself: other users can see it in the\n"
    "                       process list, so prefer the other ways\n"
    "  --api-root URL       send service requests to URL instead of the service\n"
    "  --transport NAME     curl (default: HTTP) or fake (scripted, no network)\n"
    "  --script FILE        rules for the fake transport (implies --transport fake)\n";

constexpr const char *key_note =
    "The API key comes from --settings, --api-key-file or --api-key, else from the\n"
    "environment variable KDRA_API_KEY; it is never printed. A FILE of - reads\n"
    "standard input (`kdra validate --api-key-file - < key.txt`). A value that\n"
    "begins with - is given as --option=VALUE.\n";

constexpr const char *common_options =
    "  --library PATH       the libkdra to load (else $KDRA_LIBRARY, else the one\n"
    "                       next to this program or installed with it)\n"
    "  -h, --help           show this help\n";

// demo and validate take no arguments, ls takes zero or one, and the others take exactly one.
const command_info commands[] = {
    {"demo", 0, 0, opt_library, "kdra demo",
     "A guided tour of the library on its built-in fake transport: validate, list the\n"
     "root, the transfers and a folder, stream a file, add a season pack by magnet\n"
     "with one episode as the instant file, and a failure with the key masked. Needs\n"
     "no account and no network.\n"},
    {"validate", 0, 0, opt_library | opt_account | opt_json, "kdra validate [OPTIONS]",
     "Checks that the service accepts the API key. Prints the ID that names the\n"
     "account for a host: the settings' \"ID\" when they carry one, else a random\n"
     "one that the library makes up anew on every run (the service has no such ID;\n"
     "a host stores it as \"ID\" in its settings to keep it).\n"},
    {"ls", 0, 1, opt_library | opt_account | opt_json, "kdra ls [OPTIONS] [FOLDER]",
     "Lists a folder as a table of kind, name, size and locator. FOLDER is empty for\n"
     "the root, \"transfers\", \"files\", or a locator from an earlier listing (such\n"
     "as tAb3 or fAb3). --json prints the library's listing JSON as it is.\n"},
    {"stream", 1, 1, opt_library | opt_account | opt_json, "kdra stream [OPTIONS] ENTRY",
     "Prints the direct URL of a listed file, with its name and size when known.\n"
     "ENTRY is a listing entry's JSON as `kdra ls --json` printed it, or a bare\n"
     "locator (fQ7) or link.\n"},
    {"add", 1, 1, opt_library | opt_account | opt_json | opt_add,
     "kdra add [OPTIONS] LINK [--full-season --season N --episode M] [--keep-instant-only]",
     "Adds a transfer to the account from a magnet link, a link that answers with\n"
     "one, or a link to a torrent file, and tells whether the content is instantly\n"
     "available. The only command that writes to the account.\n"
     "\n"
     "  --full-season        LINK is a season pack: with --episode, the instant file\n"
     "                       is that episode rather than the largest file\n"
     "  --season N           the season wanted from the pack\n"
     "  --episode M          the episode wanted from the pack\n"
     "  --keep-instant-only  remove the transfer again when nothing is instant\n"},
    {"episode", 1, 1, opt_library | opt_json, "kdra episode [OPTIONS] NAME",
     "Prints the season and episode numbers that a release name carries, as the\n"
     "library reads them (exit status 2 when it finds none).\n"},
    {"redact", 1, 1, opt_library, "kdra redact URL",
     "Prints URL with its user information dropped and every apikey value masked.\n"},
};

constexpr const char *exit_statuses =
    "Exit status:\n"
    "  0   success\n"
    "  1   the service refused the API key\n"
    "  2   not found (folder, file, transfer or entry; `episode`: nothing recognised)\n"
    "  3   a limit of the account was reached\n"
    "  4   transport failure, or a server error\n"
    "  5   any other failure (unusable answer, unexpected HTTP status)\n"
    "  8   invalid argument or settings\n"
    "  64  bad command line, or no API key given\n"
    "  66  an input file (settings, key, script) cannot be read or used\n"
    "  69  libkdra or the HTTP transport cannot be had\n"
    "  70  out of memory or another internal failure; `demo`: a step did not\n"
    "      answer as expected\n"
    "  74  the output cannot be written\n"
    "\n"
    "Text from the service, a link or a file is printed with its control\n"
    "characters made visible: \\x1b for ESC and other control bytes (tab\n"
    "excepted), \\u009b for C1 controls, \\xff for bytes that are not UTF-8.\n";

// The four text blocks fill the %s slots in order: account options, common options, the key note
// and the exit statuses.
void print_main_help() {
    std::printf("Usage: kdra [OPTIONS] COMMAND [ARGS]\n"
                "\n"
                "Reaches a Premiumize account through libkdra, the way a media player does.\n"
                "\n"
                "Commands:\n"
                "  demo                 guided tour on a built-in account (no key, no network)\n"
                "  validate             check the API key\n"
                "  ls [FOLDER]          list the root, transfers, files or a folder\n"
                "  stream ENTRY         direct URL of a listed file\n"
                "  add LINK             add a magnet or torrent link to the account\n"
                "  episode NAME         season and episode numbers in a release name\n"
                "  redact URL           a URL with its credentials masked\n"
                "\n"
                "Options:\n"
                "%s"
                "  --json               print the library's JSON answer as it is\n"
                "%s"
                "  --version            versions of this program and of the library\n"
                "\n"
                "%s"
                "\n"
                "`kdra COMMAND --help` describes one command. Errors are one line on stderr.\n"
                "\n"
                "%s",
                account_options, common_options, key_note, exit_statuses);
}

// Prints only the option blocks of the groups the command accepts; the common options and the exit
// statuses appear for every command.
void print_command_help(const command_info &cmd) {
    std::printf("Usage: %s\n\n%s\nOptions:\n", cmd.usage, cmd.help);
    if (cmd.groups & opt_account)
        std::fputs(account_options, stdout);
    if (cmd.groups & opt_json)
        std::puts("  --json               print the library's JSON answer as it is");
    std::fputs(common_options, stdout);
    if (cmd.groups & opt_account)
        std::printf("\n%s", key_note);
    std::printf("\n%s", exit_statuses);
}

// Exact, case-sensitive match; there are no abbreviations.
const command_info *find_command(std::string_view name) {
    for (const command_info &cmd : commands)
        if (name == cmd.name)
            return &cmd;
    return nullptr;
}

// Filled by parse_args. Every option is recorded even when the chosen command does not take it, so
// the group check afterwards can name the first offending option.
struct options {
    const command_info *command = nullptr;
    std::vector<std::string> args;
    std::string library;
    std::optional<std::string> settings_file, api_key, api_key_file, api_root, transport, script;
    std::optional<int32_t> season, episode;
    bool json = false, full_season = false, keep_instant_only = false;
    bool help = false, version = false;
    unsigned groups_used = 0;
    // Indexed by the group's bit number; only bits 0 to 3 are used.
    std::string first_option[8]; // first option seen of each group, for messages
};

// The message goes through visible() because it can quote user arguments. The hint names the
// command when one is known, for example "Try 'kdra ls --help'.".
int usage_error(const std::string &message, const command_info *cmd) {
    std::fprintf(stderr, "kdra: %s\n", visible(message).c_str());
    std::fprintf(stderr, "Try 'kdra %s--help'.\n",
                 cmd ? (std::string(cmd->name) + " ").c_str() : "");
    return exit_usage;
}

// Rejects empty text, trailing characters and values outside int32_t. from_chars takes a leading
// minus but no plus sign or spaces, so "-3" parses while "+3" and "3x" do not.
bool parse_int(const std::string &text, int32_t &value) {
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty();
}

// Parses the command line into `o`; returns -1 on success, else an exit status.
int parse_args(int argc, char **argv, options &o) {
    // Options and positionals may be mixed in any order; after "--", every argument is positional.
    bool only_args = false;
    std::vector<std::string> positionals;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and any argument that does not start with "-" are positionals.
        if (only_args || arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_args = true;
            continue;
        }
        std::string name = arg, value;
        bool has_value = false;
        // Only long options take "=value"; "-h=1" keeps the whole text as its name and is reported
        // as an unknown option.
        if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            has_value = true;
        }
        // The next argument is the value unless it is an option itself
        // ("-" alone, or a negative number, is a value).
        auto take = [&](std::string &out) -> bool {
            // An inline value is always taken, even one starting with "-"; that is how a value
            // such as "--api-key=-abc" is given.
            if (has_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            std::string_view next = argv[i + 1];
            // "--season -2" takes "-2" and "--settings -" takes "-". "--settings --json" takes
            // nothing and is reported below.
            if (next.size() > 1 && next[0] == '-' && !(next[1] >= '0' && next[1] <= '9'))
                return false;
            out = argv[++i];
            return true;
        };
        // Finds the bit number of the single-bit group and records the option's name only the
        // first time that group is used.
        auto mark = [&](option_group g) {
            unsigned bit = 0;
            while ((1u << bit) != g)
                ++bit;
            if (!(o.groups_used & g))
                o.first_option[bit] = name;
            o.groups_used |= g;
        };
        // Flags refuse an inline value such as "--json=1".
        auto flag = [&](bool &out, option_group g) {
            if (has_value)
                return false;
            out = true;
            mark(g);
            return true;
        };

        std::string text;
        bool ok = true;
        // --help and --version only set flags; what they do is decided after parsing.
        if (name == "-h" || name == "--help") {
            ok = !has_value;
            o.help = true;
        } else if (name == "--version") {
            ok = !has_value;
            o.version = true;
        } else if (name == "--json") {
            ok = flag(o.json, opt_json);
        } else if (name == "--full-season") {
            ok = flag(o.full_season, opt_add);
        } else if (name == "--keep-instant-only") {
            ok = flag(o.keep_instant_only, opt_add);
        } else if (name == "--library") {
            ok = take(o.library);
            mark(opt_library);
        } else if (name == "--settings" || name == "--api-key" || name == "--api-key-file" ||
                   name == "--api-root" || name == "--transport" || name == "--script") {
            ok = take(text);
            mark(opt_account);
            // A repeated option overwrites the earlier value, so the last one wins.
            if (name == "--settings")
                o.settings_file = text;
            else if (name == "--api-key")
                o.api_key = text;
            else if (name == "--api-key-file")
                o.api_key_file = text;
            else if (name == "--api-root")
                o.api_root = text;
            else if (name == "--transport")
                o.transport = text;
            else
                o.script = text;
        } else if (name == "--season" || name == "--episode") {
            ok = take(text);
            mark(opt_add);
            int32_t n = 0;
            // The number is checked only when a value was taken; a missing value falls through to
            // the error below.
            if (ok && !parse_int(text, n))
                return usage_error(name + " takes a whole number, not '" + text + "'", nullptr);
            (name == "--season" ? o.season : o.episode) = n;
        } else {
            return usage_error("unknown option " + name, nullptr);
        }
        // When the value was refused because the next argument looks like an option, that option
        // is named, for example "--settings needs a value, not the option --json".
        if (!ok && !has_value && i + 1 < argc)
            return usage_error(name + " needs a value, not the option " + argv[i + 1], nullptr);
        if (!ok)
            return usage_error(has_value ? name + " takes no value" : name + " needs a value",
                               nullptr);
    }

    // "kdra --help" or "kdra --version" alone needs no command.
    if (positionals.empty()) {
        if (o.help || o.version)
            return -1;
        return usage_error("no command given", nullptr);
    }
    std::string name = positionals.front();
    // `help` is handled before the table lookup, so "kdra help ls" shows the help for ls even
    // though help has no row of its own.
    if (name == "help") {
        // `kdra help [COMMAND]`
        o.help = true;
        if (positionals.size() > 2)
            return usage_error("help takes at most one command", nullptr);
        if (positionals.size() == 2) {
            o.command = find_command(positionals[1]);
            if (!o.command)
                return usage_error("unknown command '" + positionals[1] + "'", nullptr);
        }
        return -1;
    }
    o.command = find_command(name);
    if (!o.command)
        return usage_error("unknown command '" + name + "'", nullptr);
    // With --help the argument count and the option checks are skipped, so help is shown even for
    // a command line that would otherwise be refused.
    if (o.help)
        return -1;
    o.args.assign(positionals.begin() + 1, positionals.end());
    const command_info &cmd = *o.command;
    int n = static_cast<int>(o.args.size());
    if (n < cmd.min_args)
        return usage_error(std::string(cmd.name) + ": missing argument", &cmd);
    // The first extra argument is quoted; "kdra stream a b" reports 'b'.
    if (n > cmd.max_args)
        return usage_error(
            std::string(cmd.name) + ": unexpected argument '" + o.args[cmd.max_args] + "'", &cmd);
    // An option from a group the command does not accept is refused, naming the first option of
    // that group seen, for example "redact does not take --json".
    for (unsigned bit = 0; bit < 4; ++bit) {
        unsigned g = 1u << bit;
        if ((o.groups_used & g) && !(cmd.groups & g))
            return usage_error(std::string(cmd.name) + " does not take " + o.first_option[bit],
                               &cmd);
    }
    // The fake transport is chosen by --script or by --transport fake, and --api-root applies only
    // to curl.
    if (o.transport && *o.transport != "curl" && *o.transport != "fake")
        return usage_error("--transport is curl or fake, not '" + *o.transport + "'", &cmd);
    if (o.script && o.transport && *o.transport == "curl")
        return usage_error("--script is for --transport fake", &cmd);
    bool fake = o.script || (o.transport && *o.transport == "fake");
    if (fake && o.api_root)
        return usage_error("--api-root is for --transport curl", &cmd);
    // At most one of the three key sources may be given; KDRA_API_KEY is consulted only when none
    // is.
    int key_sources = !!o.settings_file + !!o.api_key + !!o.api_key_file;
    if (key_sources > 1)
        return usage_error("give the key one way: --settings, --api-key-file or --api-key", &cmd);
    // Standard input can be read only once, so at most one of the three inputs may be "-".
    int from_stdin = (o.settings_file == "-") + (o.api_key_file == "-") + (o.script == "-");
    if (from_stdin > 1)
        return usage_error("only one input can be read from standard input (-)", &cmd);
    return -1;
}

// Where an input comes from, for messages.
std::string input_name(const std::string &path) {
    // A user-given path goes through visible(), so control characters in it do not reach the
    // terminal.
    return path == "-" ? "from standard input" : visible(path);
}

// What an input may weigh: the settings as much as the library takes.
constexpr size_t settings_limit = 1024 * 1024;
constexpr size_t script_limit = 8 * 1024 * 1024;
constexpr size_t key_file_limit = 4096;

// Reads an input file; on failure prints why and returns false.
bool read_named(const std::string &path, const char *what, size_t limit, std::string &text) {
    std::string why;
    // The reason from read_input ends the message, for example "kdra: cannot read the settings
    // file from standard input: ...".
    if (kdra_common::read_input(path, limit, text, why))
        return true;
    std::fprintf(stderr, "kdra: cannot read the %s %s: %s\n", what, input_name(path).c_str(),
                 why.c_str());
    return false;
}

// Text handed to the library must be UTF-8 without NUL bytes (it is passed
// as a C string, so a NUL would cut it short).
bool usable_text(std::string_view text, const std::string &what) {
    // UTF-8 is checked before NUL bytes; byte positions in the messages count from 1.
    if (size_t at = invalid_utf8_at(text); at != std::string_view::npos) {
        std::fprintf(stderr, "kdra: %s is not valid UTF-8 (byte %zu)\n", what.c_str(), at + 1);
        return false;
    }
    if (size_t at = text.find('\0'); at != std::string_view::npos) {
        std::fprintf(stderr, "kdra: %s holds a NUL byte (byte %zu)\n", what.c_str(), at + 1);
        return false;
    }
    return true;
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Without the blanks the library trims from the key too.
std::string trimmed(std::string_view text) {
    // Only space, tab, CR and LF are trimmed, from both ends.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

// The API key from --api-key-file, --api-key or $KDRA_API_KEY; returns -1
// with the key, else an exit status after printing why.
int api_key_of(const options &o, std::string &key) {
    // `what` names the key's source in later messages, so a key that is not usable is reported as
    // coming from the file or from KDRA_API_KEY.
    std::string what = "the API key";
    if (o.api_key_file) {
        std::string text;
        if (!read_named(*o.api_key_file, "API key file", key_file_limit, text))
            return exit_no_input;
        // Trailing line ends are dropped first, so a single line with its final newline passes; a
        // line break still inside means more than one line.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        what = "the API key file " + input_name(*o.api_key_file);
        if (text.find_first_of("\r\n") != std::string::npos) {
            std::fprintf(stderr, "kdra: %s holds more than one line\n", what.c_str());
            return exit_no_input;
        }
        key = trimmed(text);
        // An empty or blank-only key file is an input error (66), unlike a key that is missing
        // altogether, which is a usage error (64) below.
        if (key.empty()) {
            std::fprintf(stderr, "kdra: %s is empty\n", what.c_str());
            return exit_no_input;
        }
    } else if (o.api_key) {
        key = trimmed(*o.api_key);
    } else if (const char *env = std::getenv("KDRA_API_KEY")) {
        key = trimmed(env);
        what = "KDRA_API_KEY";
    }
    if (key.empty()) {
        std::fprintf(stderr,
                     "kdra: no API key: give --settings FILE or --api-key-file FILE, or set "
                     "KDRA_API_KEY\n");
        return exit_usage;
    }
    // A key that is not UTF-8 or holds a NUL exits with the status for KDRA_E_ARGUMENT.
    if (!usable_text(key, what))
        return exit_status(KDRA_E_ARGUMENT);
    return -1;
}

// The service root a custom --api-root stands for, or "" for the service's own.
std::string custom_root(const options &o, const api &fn) {
    // Appends "/" as install_curl does, so the root compared here is the one the transport
    // rewrites to; when it equals the library's base URL, it counts as the service's own.
    if (!o.api_root)
        return {};
    std::string root = *o.api_root;
    if (root.empty() || root.back() != '/')
        root += '/';
    return root == fn.kdra_base_url() ? std::string() : root;
}

// Prints a failed operation's message; returns its exit status.
int report(const session &s, const outcome &out, const std::string &root) {
    // With no message from the library, only the numeric code is printed.
    if (out.text.empty()) {
        std::fprintf(stderr, "kdra: failed with result %d\n", out.code);
        return exit_status(out.code);
    }
    std::string line = out.text;
    // A path that is missing under a custom root is far more likely a wrong
    // root than a missing item (the service itself answers 200 with an
    // error envelope).
    static constexpr std::string_view not_there = " answered HTTP 404";
    // Only a message made of one word followed by " answered HTTP 404", with no other space, gets
    // the hint; the root is redacted before it is printed.
    if (!root.empty() && out.code == KDRA_E_NOT_FOUND && line.ends_with(not_there) &&
        line.find(' ') == line.size() - not_there.size())
        line += ": the service root " + std::string(s.fn().kdra_redact(root.c_str())) +
                " answered 404 Not Found; check --api-root";
    // Printed through show(), so secrets are masked and control characters made visible.
    std::fprintf(stderr, "kdra: %s\n", s.show(line).c_str());
    return exit_status(out.code);
}

// Prints a successful answer: as it is with --json, else readable (falling
// back to the JSON when it cannot be read).
int print_answer(const session &s, const options &o, const outcome &out,
                 const std::optional<std::string> &readable, const std::string &root) {
    if (out.code != 0)
        return report(s, out, root);
    // With --json, or when the formatter could not read the answer, the JSON is printed on one
    // line. Otherwise the readable text is printed line by line, and each line already ends in a
    // line feed.
    if (o.json || !readable)
        std::printf("%s\n", s.show_json(out.text).c_str());
    else
        std::fputs(s.show_lines(*readable).c_str(), stdout);
    return 0;
}

// Commands that reach the account: settings, transport, then the operation.
int run_account_command(const options &o, const library &lib) {
    const api &fn = lib.fn();
    std::string settings;
    std::vector<std::string> secrets;
    // With a settings file, the secrets to mask are those the settings hold; with a bare key, the
    // key itself is the one secret, and settings are built from it.
    if (o.settings_file) {
        if (!read_named(*o.settings_file, "settings file", settings_limit, settings))
            return exit_no_input;
        if (!usable_text(settings, "the settings file " + input_name(*o.settings_file)))
            return exit_status(KDRA_E_ARGUMENT);
        secrets = session::secrets_of(settings);
    } else {
        std::string key;
        if (int status = api_key_of(o, key); status >= 0)
            return status;
        // The warning comes after the key has been accepted, so it is printed only when the key is
        // actually used.
        if (o.api_key)
            std::fputs("kdra: warning: --api-key shows the key to every user of this machine in "
                       "the process list; use --api-key-file, --settings or KDRA_API_KEY\n",
                       stderr);
        settings = session::settings_for_key(key);
        secrets.push_back(key);
    }

    std::string error;
    curl_context http;
    bool fake = o.script || (o.transport && *o.transport == "fake");
    if (fake) {
        std::vector<fake_rule> rules;
        std::string script;
        // Without --script, the fake transport is installed with no rules.
        if (o.script) {
            std::string where = "the script " + input_name(*o.script);
            if (!read_named(*o.script, "script", script_limit, script))
                return exit_no_input;
            // A script that is not UTF-8 or holds a NUL is an input error (66), not the argument
            // error used for a bad key.
            if (!usable_text(script, where))
                return exit_no_input;
            // Rule URLs without a scheme resolve against the library's own base URL.
            if (!parse_script(script, fn.kdra_base_url(), rules, error)) {
                std::fprintf(stderr, "kdra: %s: %s\n", where.c_str(), visible(error).c_str());
                return exit_no_input;
            }
        }
        if (!install_fake(fn, rules, error)) {
            std::fprintf(stderr, "kdra: %s\n", visible(error).c_str());
            return exit_unavailable;
        }
    } else {
        http = install_curl(fn, o.api_root, error);
        if (!http) {
            std::fprintf(stderr, "kdra: %s\n", visible(error).c_str());
            return exit_unavailable;
        }
    }

    // Computed before the settings are moved into the session.
    bool generated_id = !session::carries_id(settings);
    // The 404 hint in report() applies only with curl and a custom root.
    std::string root = fake ? std::string() : custom_root(o, fn);
    session s(fn, std::move(settings), std::move(secrets));
    std::string cmd = o.command->name;
    int status;
    if (cmd == "validate") {
        outcome out = s.validate();
        status = print_answer(s, o, out, format_validation(out.text, generated_id), root);
    } else if (cmd == "ls") {
        outcome out = s.list(o.args.empty() ? std::string() : o.args[0]);
        status = print_answer(s, o, out, format_listing(out.text), root);
    } else if (cmd == "stream") {
        // A bare locator or link stands for an entry that carries it.
        const std::string &arg = o.args[0];
        // An argument starting with "{" is passed as entry JSON unchanged; anything else is quoted
        // into a locator member, so fQ7 becomes {"locator":"fQ7"}.
        std::string entry = arg.starts_with("{") ? arg : "{\"locator\":" + json_quote(arg) + "}";
        outcome out = s.stream(entry);
        status = print_answer(s, o, out, format_stream(out.text), root);
    } else {
        // Only the link is quoted; the numbers come from parse_int, and each flag is added only
        // when set. "kdra add L --full-season --episode 3" gives
        // {"Link":"L","FullSeason":true,"Episode":3}.
        std::string request = "{\"Link\":" + json_quote(o.args[0]);
        if (o.full_season)
            request += ",\"FullSeason\":true";
        if (o.season)
            request += ",\"Season\":" + std::to_string(*o.season);
        if (o.episode)
            request += ",\"Episode\":" + std::to_string(*o.episode);
        if (o.keep_instant_only)
            request += ",\"KeepInstantOnly\":true";
        request += "}";
        outcome out = s.download(request);
        status = print_answer(s, o, out, format_download(out.text, o.keep_instant_only), root);
    }
    // The HTTP context goes before the library that used it.
    http.reset();
    return status;
}

int run(const options &o) {
    // Help wins unless --version is also given; in that case the version lines are printed instead
    // of help.
    if (o.help && !o.version) {
        if (o.command)
            print_command_help(*o.command);
        else
            print_main_help();
        return 0;
    }
    std::string error;
    // The library is located even for --version, so its version and path can be shown; when it
    // cannot be found, kdra's own version is still printed before the error.
    std::unique_ptr<library> lib = library::locate(o.library, error);
    if (o.version) {
        std::printf("kdra %s\n", cli_version);
        if (lib)
            std::printf("libkdra %s (%s)\n", visible(lib->fn().kdra_version()).c_str(),
                        visible(lib->path()).c_str());
    }
    if (!lib) {
        std::fprintf(stderr, "kdra: %s\n", visible(error).c_str());
        return exit_unavailable;
    }
    if (o.version)
        return 0;

    const api &fn = lib->fn();
    // A command is set here: parse_args succeeds without one only with --help or --version, and
    // both are handled above.
    std::string cmd = o.command->name;
    if (cmd == "demo")
        return run_demo(*lib);
    if (cmd == "redact") {
        std::printf("%s\n", visible(fn.kdra_redact(o.args[0].c_str())).c_str());
        return 0;
    }
    if (cmd == "episode") {
        int32_t season = 0, episode = 0;
        // A false result means no numbers were found, and it maps to the not-found status.
        if (!fn.kdra_parse_season_episode(o.args[0].c_str(), &season, &episode)) {
            std::fprintf(stderr, "kdra: no season and episode in '%s'\n",
                         visible(o.args[0]).c_str());
            return exit_status(KDRA_E_NOT_FOUND);
        }
        if (o.json)
            std::printf("{\"season\":%d,\"episode\":%d}\n", season, episode);
        else
            std::printf("season %d episode %d\n", season, episode);
        return 0;
    }
    // validate, ls, stream and add are the commands left, and all of them reach the account.
    return run_account_command(o, *lib);
}

} // namespace
} // namespace kdra_cli

int main(int argc, char **argv) {
    // parse_args returns -1 on success, so any non-negative value is already the exit status;
    // parsing and running both happen inside the guard.
    return kdra_cli::guarded(argc, argv, [](int n, char **args) {
        kdra_cli::options o;
        int status = kdra_cli::parse_args(n, args, o);
        return status >= 0 ? status : kdra_cli::run(o);
    });
}
