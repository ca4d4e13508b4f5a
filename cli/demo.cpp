/*
 * Runs a guided tour of the library on its fake transport. The demo script is parsed into rules
 * and installed, then seven steps each print a heading, the library call and the matching command,
 * the requests served during the step, and the answer. At each begin() the tour snapshots the hit
 * count of every rule, so answer() lists only that step's requests; begin must come before answer
 * in every step. Later steps reuse earlier results, taking a folder locator and a file entry out
 * of listings through pick and member. Returns exit_unavailable when setup fails, 70 when any
 * step's code differs from the one expected, and 0 otherwise.
 */
#include "demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "format.h"
#include "host.h"
#include "json.h"

namespace kdra_cli {

namespace {

// Printed as the denominator of each step heading, so it must equal the number of begin calls in
// run_demo.
constexpr int demo_steps = 7;

// Splits on newlines and prefixes each piece, always ending it with a newline: a then newline then
// b becomes four spaces, a, newline, four spaces, b, newline. A trailing newline adds no empty
// line, and empty text gives empty output.
std::string indent(const std::string &text, const char *prefix = "    ") {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out += prefix + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    return out;
}

// Cuts to max bytes including the three dots, so max must be at least 3: a 70-byte body with max
// 66 keeps 63 bytes plus the dots.
std::string shorten(std::string text, size_t max) {
    if (text.size() > max)
        text = text.substr(0, max - 3) + "...";
    return text;
}

class tour {
  public:
    // fn_ is kept by reference, so the api must outlive the tour.
    tour(const api &fn, std::vector<fake_rule> rules)
        : fn_(fn), rules_(std::move(rules)),
          sess_(fn, session::settings_for_key(demo_api_key), {demo_api_key}) {}

    const session &sess() const { return sess_; }

    // Opens a step: its title, what it is about, and the call and command.
    void begin(int number, const char *title, const std::string &about, const std::string &call,
               const std::string &command) {
        std::printf("\n[%d/%d] %s\n", number, demo_steps, title);
        std::fputs(indent(about, "  ").c_str(), stdout);
        std::printf("  call:     %s\n", sess_.scrub(call).c_str());
        std::printf("  command:  %s\n", sess_.scrub(command).c_str());
        // Taken per step, so that requests() can show only what this step caused.
        hits_before_.clear();
        for (const fake_rule &rule : rules_)
            hits_before_.push_back(fn_.kdra_fake_calls(rule.method.c_str(), rule.url.c_str()));
        total_before_ = fn_.kdra_fake_calls(nullptr, nullptr);
    }

    // The requests the fake transport served since begin(), in script order.
    void requests() {
        int32_t total = fn_.kdra_fake_calls(nullptr, nullptr) - total_before_;
        if (total == 0) {
            std::puts("  requests: none");
            return;
        }
        const char *label = "  requests: ";
        // Walks the rules in script order and prints each rule whose count moved once, however
        // many times it was hit. Only the first line carries the label; later lines are aligned
        // with spaces.
        for (size_t i = 0; i < rules_.size(); ++i) {
            const fake_rule &rule = rules_[i];
            if (fn_.kdra_fake_calls(rule.method.c_str(), rule.url.c_str()) == hits_before_[i])
                continue;
            std::printf("%s%s %s\n", label, rule.method.c_str(), fn_.kdra_redact(rule.url.c_str()));
            label = "            ";
            if (rule.method == "POST") {
                // The last body posted to this URL, scrubbed and cut to 66 bytes; GET rules print
                // no body.
                std::string body = fn_.kdra_fake_last_body(rule.url.c_str());
                if (!body.empty())
                    std::printf("              body %s\n", shorten(sess_.scrub(body), 66).c_str());
            }
        }
    }

    // Prints the answer: its code, the readable rendering and the JSON.
    void answer(const outcome &o, const std::optional<std::string> &readable, bool show_json) {
        // Requests are printed first, for failures too. A nonzero code prints the error and
        // returns, so neither the JSON nor the rendering is shown.
        requests();
        if (o.code != 0) {
            std::printf("  result:   %d, exit status %d\n", o.code, exit_status(o.code));
            std::printf("  error:    %s\n", sess_.show(o.text).c_str());
            return;
        }
        std::puts("  result:   0 (success)");
        if (show_json)
            std::printf("  json:     %s\n", sess_.show_json(o.text).c_str());
        if (readable)
            std::fputs(indent(sess_.show_lines(*readable)).c_str(), stdout);
    }

  private:
    const api &fn_;
    std::vector<fake_rule> rules_;
    session sess_;
    std::vector<int32_t> hits_before_;
    int32_t total_before_ = 0;
};

// The first entry of a listing that satisfies `want`, as compact JSON.
template <typename Pred> std::string pick(const std::string &listing, Pred want) {
    // An unparsable listing, or a root that is not an array, gives no iterations, so the result is
    // empty.
    json_doc doc = json_parse(listing);
    yyjson_val *root = doc ? yyjson_doc_get_root(doc.get()) : nullptr;
    size_t i, n;
    yyjson_val *entry;
    yyjson_arr_foreach(root, i, n, entry) {
        if (want(entry))
            return json_write(entry);
    }
    return {};
}

std::string member(const std::string &entry_json, const char *key) {
    json_doc doc = json_parse(entry_json);
    // Empty when the text does not parse or the key is absent or not a string.
    return json_str(doc ? yyjson_doc_get_root(doc.get()) : nullptr, key).value_or("");
}

} // namespace

int run_demo(const library &lib) {
    const api &fn = lib.fn();
    std::vector<fake_rule> rules;
    std::string error;
    if (!parse_script(demo_script, fn.kdra_base_url(), rules, error) ||
        !install_fake(fn, rules, error)) {
        std::fprintf(stderr, "kdra: demo: %s\n", error.c_str());
        return exit_unavailable;
    }
    std::printf("kdra demo: a guided tour of libkdra %s (%s)\n", fn.kdra_version(),
                lib.path().c_str());
    std::printf("The library runs on its built-in fake transport, scripted with a small account\n"
                "(%zu rules); nothing leaves this machine. The account's API key is masked\n"
                "wherever it would show. Each step shows the library call, the same step as a\n"
                "kdra command, the HTTP requests the transport served, and the answer.\n",
                rules.size());

    // The tour gets its own copy of the rules for counting hits.
    tour t(fn, rules);
    const session &s = t.sess();
    int failures = 0;
    // Mismatches are only counted, so every step runs even after one fails.
    auto expect = [&](const outcome &o, int32_t wanted) {
        if (o.code != wanted)
            ++failures;
    };

    // 1. The key.
    t.begin(1, "Validate the account",
            "The service confirms the key; the library answers with an account ID\n"
            "(generated, since the settings carry none).",
            "kdra_validate(settings)", "kdra validate");
    outcome o = s.validate();
    t.answer(o, o.code == 0 ? format_validation(o.text, true) : std::nullopt, true);
    expect(o, 0);

    // 2. The root: built in, no request.
    t.begin(2, "List the root", "The root is fixed: the transfer queue and the flat file list.",
            "kdra_list(settings, \"\")", "kdra ls");
    o = s.list("");
    t.answer(o, o.code == 0 ? format_listing(o.text) : std::nullopt, false);
    expect(o, 0);

    // 3. Transfers: only those with a storage folder are listed.
    t.begin(3, "List the transfers",
            "Each finished transfer is a folder; one still running has no folder yet\n"
            "and is left out. LOCATOR is how a later call reaches an entry again.",
            "kdra_list(settings, \"transfers\")", "kdra ls transfers");
    o = s.list("transfers");
    t.answer(o, o.code == 0 ? format_listing(o.text) : std::nullopt, false);
    expect(o, 0);
    // Locator of the first entry whose folder member is true; step 4 opens it, so it depends on
    // the order of step 3's listing.
    std::string folder =
        member(pick(o.text, [](yyjson_val *e) { return json_true(e, "folder"); }), "locator");

    // 4. One folder, by the locator from the transfer listing.
    t.begin(4, "Open a folder",
            "The first transfer's folder, by its locator: a subfolder and the episodes.",
            "kdra_list(settings, \"" + folder + "\")", "kdra ls " + folder);
    o = s.list(folder);
    t.answer(o, o.code == 0 ? format_listing(o.text) : std::nullopt, false);
    expect(o, 0);
    // The whole first non-folder entry, handed back unchanged in step 5.
    std::string file = pick(o.text, [](yyjson_val *e) { return !json_true(e, "folder"); });

    // 5. A file entry, handed back as it was listed.
    t.begin(5, "Stream a file",
            "The first file's entry goes back to the library as it was listed; the\n"
            "service names its direct URL.",
            "kdra_stream_url(settings, " + file + ")", "kdra stream " + member(file, "locator"));
    o = s.stream(file);
    t.answer(o, o.code == 0 ? format_stream(o.text) : std::nullopt, true);
    expect(o, 0);

    // 6. A season pack by magnet, wanting one episode at once.
    const std::string magnet =
        "magnet:?xt=urn:btih:3f8a9c0d1e2b4a5c6d7e8f90a1b2c3d4e5f60718&dn=Show.S02.1080p.WEB";
    // json_quote makes the magnet link a JSON string value inside the request.
    std::string request =
        "{\"Link\":" + json_quote(magnet) + ",\"FullSeason\":true,\"Season\":2,\"Episode\":3}";
    t.begin(6, "Add a season pack and get one episode",
            "The magnet link becomes a transfer; the service's cache has the pack, and\n"
            "the library picks season 2 episode 3 (not the largest file) as the instant file.",
            "kdra_allow_writes(1); kdra_download(settings, " + request + ")",
            "kdra add '" + magnet + "' --full-season --season 2 --episode 3");
    o = s.download(request);
    t.answer(o, o.code == 0 ? format_download(o.text, false) : std::nullopt, true);
    expect(o, 0);

    // 7. A failure: the message names the request with the key masked.
    t.begin(7, "A failure, with the key masked",
            "The connection breaks while a file is resolved. The library's one-line\n"
            "message shows the request's URL with the API key masked.",
            "kdra_stream_url(settings, {\"locator\":\"fIt99\"})", "kdra stream fIt99");
    o = s.stream("{\"locator\":\"fIt99\"}");
    t.answer(o, std::nullopt, false);
    // This step passes only if the call fails with KDRA_E_TRANSPORT; a success counts as a
    // failure.
    expect(o, KDRA_E_TRANSPORT);

    if (failures) {
        std::printf("\n%d step(s) did not answer as expected.\n", failures);
        // Any mismatched step makes the demo return 70 instead of 0.
        return 70;
    }
    std::puts("\nEvery step above is also a kdra command: see kdra --help. The demo's account\n"
              "is installed as share/kdra/demo-account.json, to try them with --script.");
    return 0;
}

} // namespace kdra_cli
