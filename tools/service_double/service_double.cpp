/*
 * Runs an HTTP or HTTPS server on loopback that plays the service from a fixture account: API
 * handlers under /api, test links under /links, account file bytes under /dl, and control
 * endpoints under /control that need a token. service forwards each call to impl, whose mutex m
 * guards the account state, faults, request log, limits and counters that the server's pool
 * threads share with the caller. Each routed request is first recorded, then meets its fault, then
 * has its key checked (API routes only), and only then reaches its handler. start binds, reloads
 * the account so its links carry the bound port, and runs listen_after_bind on a thread of its
 * own; stop ends delays, stops the server and joins that thread.
 */
#include "service_double.h"

#include "account.h"
#include "api.h"
#include "faults.h"
#include "media.h"

#include "file.h"
#include "random.h"
#include "text.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kdra_double {
namespace {

// 16 bytes from the kernel's random source, in hex.
std::string random_token() {
    unsigned char bytes[16];
    // A missing random source throws here rather than falling back, so the constructor fails with
    // it.
    if (!kdra_common::random_bytes(bytes, sizeof bytes))
        throw std::runtime_error("no random source for the control token");
    return kdra_common::hex_encode(
        std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

// Equal texts, compared in a time that does not tell where they differ.
bool same_secret(const std::string &a, const std::string &b) {
    // diff starts at 1 when the lengths differ, so texts of different lengths are never equal. The
    // loop covers the shorter length and ORs every XOR with no early exit.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The size counted against limits::log_bytes is the body plus each multipart part's content;
// headers and paths are not counted.
size_t logged_bytes(const seen_request &s) {
    size_t n = s.body.size();
    for (const seen_part &p : s.parts)
        n += p.content.size();
    return n;
}

void answer(httplib::Response &res, const std::string &json) {
    res.set_content(json, "application/json");
}

// ---- torrents ------------------------------------------------------------

std::string bstr(const std::string &s) {
    // Bencoded string, with a byte count, a colon and then the bytes: "abc" gives "3:abc". NULs in
    // s are counted and kept.
    return std::to_string(s.size()) + ":" + s;
}

// Bencoded dictionaries must list their keys in sorted order, so "announce", "announce-list" and
// "info" appear in that order, and so do the keys inside info. announce-list is a list of two
// one-tracker lists.
std::string make_torrent(const std::string &name, const std::string &pieces) {
    std::string info = "d6:lengthi734003200e4:name" + bstr(name) +
                       "12:piece lengthi262144e6:pieces" + bstr(pieces) + "e";
    return "d8:announce" + bstr("http://tracker.example/announce") + "13:announce-listll" +
           bstr("http://tracker.example/announce") + "el" + bstr("udp://tracker.example:80") +
           "ee4:info" + info + "e";
}

// ---- helpers -------------------------------------------------------------

std::string endpoint_of(const std::string &path) {
    // This is the key used in the faults map: "/api/account/info" gives "account/info",
    // "/links/magnet" gives "links/magnet", and "/" stays "/".
    if (path.rfind("/api/", 0) == 0)
        return path.substr(5);
    return path.size() > 1 ? path.substr(1) : path;
}

std::string bearer_of(const httplib::Request &req) {
    const std::string h = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // The prefix match is case-sensitive. A missing header or another scheme gives "", and
    // authorised then falls back to the parameters.
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
}

} // namespace

// ---- the service ---------------------------------------------------------

struct service::impl {
    // The JSON text is kept so that every load() and reset() starts again from it.
    std::string fixture;
    media_folder media;
    // Made by start, or as an SSLServer by start_tls, and reused by later starts.
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    // Joinable exactly while started and not yet stopped; start and stop test it.
    std::thread thread;
    int port = 0;

    mutable std::mutex m;
    std::condition_variable wake; // ends delays on stop
    bool stopping = false;
    api_state st; // the account and what the endpoints keep
    std::map<std::string, fault> faults;
    // Distinct client ports. A port reused by a later connection counts once.
    std::set<int> client_ports;
    std::string token;
    limits lim;
    std::deque<seen_request> log;
    // The sum of logged_bytes over log, kept in step by record.
    size_t log_bytes = 0;
    // Counts every recorded request, including those trimmed from the log.
    size_t requests_seen = 0;

    std::string root() const {
        return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port) + "/";
    }

    void install();
    void record(const httplib::Request &req);
    bool authorised(const httplib::Request &req, httplib::Response &res);
    bool apply_fault(const httplib::Request &req, httplib::Response &res);

    void serve_dl(const httplib::Request &req, httplib::Response &res);

    // Called with m held everywhere except the constructor. Before start the root carries port 0.
    account load() const { return load_account(fixture, root(), media); }
    // Back to the fixture's state, faults, log and counters cleared. Holds m.
    void reset() {
        // Only the account and next_transfer are reset in st, so settings such as integer_sizes
        // survive.
        st.acc = load();
        faults.clear();
        client_ports.clear();
        log.clear();
        log_bytes = 0;
        requests_seen = 0;
        st.next_transfer = 1;
    }
};

// Copies the request without the lock, then takes m once to update the counters and the log
// together.
void service::impl::record(const httplib::Request &req) {
    seen_request s;
    s.method = req.method;
    s.path = req.path;
    s.target = req.target;
    s.authorization = req.get_header_value("Authorization");
    s.content_type = req.get_header_value("Content-Type");
    s.body = req.body;
    for (const auto &[name, part] : req.files)
        s.parts.push_back({part.name, part.filename, part.content_type, part.content});
    s.remote_port = req.remote_port;
    std::lock_guard<std::mutex> g(m);
    client_ports.insert(req.remote_port);
    ++requests_seen;
    log_bytes += logged_bytes(s);
    log.push_back(std::move(s));
    // Drops the oldest entries while either bound is exceeded, but never the newest. With
    // log_requests 2 and three entries, the first is dropped. A single request larger than
    // log_bytes stays alone in the log.
    while (log.size() > 1 && (log.size() > lim.log_requests || log_bytes > lim.log_bytes)) {
        log_bytes -= logged_bytes(log.front());
        log.pop_front();
    }
}

bool service::impl::apply_fault(const httplib::Request &req, httplib::Response &res) {
    fault f;
    {
        std::unique_lock<std::mutex> g(m);
        // An exact endpoint fault takes precedence over "*".
        auto it = faults.find(endpoint_of(req.path));
        if (it == faults.end())
            it = faults.find("*");
        if (it == faults.end())
            return false;
        f = it->second;
        // The fault is copied before it is counted down, so it still applies to this request. With
        // times 2, the first request leaves 1 and the second erases it. A fault with times 0 stays
        // until cleared.
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        // wait_for releases m while waiting, so other requests go on. stop's notify ends the wait
        // early once stopping is set.
        if (f.delay_ms > 0)
            wake.wait_for(g, std::chrono::milliseconds(f.delay_ms), [&] { return stopping; });
    }
    // A true result means the fault has answered the request, and the caller returns without
    // running the handler.
    return answer_fault(f, res);
}

bool service::impl::authorised(const httplib::Request &req, httplib::Response &res) {
    std::string key;
    {
        std::lock_guard<std::mutex> g(m);
        // The key is copied under m so the comparison runs without the lock.
        key = st.acc.key;
    }
    // The header, else "apikey" (or its old alias "pin") in the query or
    // the form.
    std::string given = bearer_of(req);
    if (given.empty())
        given =
            req.has_param("apikey") ? req.get_param_value("apikey") : req.get_param_value("pin");
    // An empty credential never authenticates.
    if (!given.empty() && same_secret(given, key))
        return true;
    refuse(res, "authentication_failed", "Invalid api key");
    return false;
}

// The full path, "/dl/" included, is the key into the links map. The body is copied under m and
// served after the lock is released, so reading a file does not hold m.
void service::impl::serve_dl(const httplib::Request &req, httplib::Response &res) {
    // httplib would cut any answer again by the ranges it parsed itself;
    // serve_link plans the ranges alone. (The request is httplib's own,
    // non-const object.)
    const_cast<httplib::Request &>(req).ranges.clear();
    link_body body;
    {
        std::lock_guard<std::mutex> g(m);
        auto it = st.acc.links.find(req.path);
        if (it == st.acc.links.end()) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        body = it->second;
    }
    serve_link(req, res, body);
}

void service::impl::install() {
    using httplib::Request;
    using httplib::Response;
    // Keep connections open for as many requests as a test makes, and send
    // answers at once (no Nagle delay on loopback).
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(2);
    server->set_tcp_nodelay(true);
    // At most 24 requests are handled at once. A delayed request holds its worker thread for the
    // whole delay.
    server->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Malformed requests (a broken multipart body among them) answer 400
    // with an error envelope, as the service does.
    server->set_error_handler([this](const Request &req, Response &res) {
        // httplib refuses a Range header it cannot parse with a bare 416
        // before routing; HTTP says to ignore such a header instead.
        if (req.path.rfind("/dl/", 0) == 0) {
            // A 416 from serve_link carries Content-Range, so only httplib's own bare refusal is
            // served again. Other errors on /dl/ are left as httplib set them.
            if (res.status == 416 && !res.has_header("Content-Range"))
                serve_dl(req, res);
            return;
        }
        // A body that is already set is kept. Only an empty one gets the envelope.
        if (res.body.empty())
            res.set_content(error_envelope("bad request: HTTP " + std::to_string(res.status),
                                           "invalid_request"),
                            "application/json");
    });

    // Every request is logged and meets its fault once its body has been
    // read, so that a faulted answer leaves the connection usable.
    using handler = std::function<void(const Request &, Response &)>;
    // Logging and faults see every request, even one with a bad key, because the key is checked
    // last.
    auto serve = [this](bool needs_key, handler fn) {
        return [this, needs_key, fn](const Request &req, Response &res) {
            record(req);
            if (apply_fault(req, res))
                return;
            if (needs_key && !authorised(req, res))
                return;
            fn(req, res);
        };
    };
    auto api = [serve, this](endpoint fn) {
        return serve(true, [this, fn](const Request &req, Response &res) {
            // m is held for the whole endpoint, so API calls run one at a time against st.
            std::lock_guard<std::mutex> g(m);
            fn(st, req, res);
        });
    };
    // Links take no key.
    auto link = [serve](handler fn) { return serve(false, std::move(fn)); };

    server->Get("/api/account/info", api(&account_info));
    // Documented as GET; kdra and others POST it, which the service takes too.
    server->Get("/api/transfer/list", api(&transfer_list));
    server->Post("/api/transfer/list", api(&transfer_list));
    server->Get("/api/item/listall", api(&item_listall));
    server->Get("/api/folder/list", api(&folder_list));
    server->Get("/api/item/details", api(&item_details));
    server->Post("/api/transfer/create", api(&transfer_create));
    server->Post("/api/transfer/directdl", api(&transfer_directdl));
    server->Post("/api/transfer/delete", api(&transfer_delete));

    server->Get("/links/magnet", link([this](const Request &, Response &res) {
                    std::lock_guard<std::mutex> g(m);
                    // The magnet line is followed by a second, CRLF-separated line.
                    res.set_content(st.acc.magnet_line +
                                        "\r\nserved by the kdra service double\r\n",
                                    "text/plain");
                }));
    server->Get("/links/redirect", link([this](const Request &, Response &res) {
                    std::lock_guard<std::mutex> g(m);
                    res.status = 302;
                    res.set_header("Location", st.acc.redirect_magnet);
                }));
    // One relative redirect that ends at the binary torrent.
    server->Get("/links/hop", link([](const Request &, Response &res) {
                    res.status = 302;
                    res.set_header("Location", "/links/torrent-binary");
                }));
    // Redirects to itself without end, so a client must cap its hops.
    server->Get("/links/loop", link([](const Request &, Response &res) {
                    res.status = 302;
                    res.set_header("Location", "/links/loop");
                }));
    server->Get("/links/torrent-text", link([](const Request &, Response &res) {
                    res.set_content(text_torrent(), "application/x-bittorrent");
                }));
    server->Get("/links/torrent-binary", link([](const Request &, Response &res) {
                    res.set_content(binary_torrent(), "application/x-bittorrent");
                }));
    server->Get("/links/nul-text", link([](const Request &, Response &res) {
                    // The explicit length 10 keeps the embedded NUL, where a C string would stop
                    // at it.
                    res.set_content(std::string("plain\0text", 10), "application/octet-stream");
                }));
    server->Get("/links/hello", link([](const Request &, Response &res) {
                    res.set_content("hello", "text/plain");
                }));
    server->Get("/links/big", link([this](const Request &req, Response &res) {
                    // Without the parameter, 1u << 20 = 1048576 bytes are sent.
                    uint64_t n = 1u << 20;
                    const std::string bytes = req.get_param_value("bytes");
                    size_t max_big;
                    {
                        std::lock_guard<std::mutex> g(m);
                        max_big = lim.max_big;
                    }
                    // A parameter that is present but empty fails decimal and gets 400. Because
                    // decimal saturates, a huge number stays above max_big and is refused too.
                    if (req.has_param("bytes") && (!decimal(bytes, n) || n > max_big)) {
                        res.status = 400;
                        res.set_content("bytes must be a number up to " + std::to_string(max_big) +
                                            "\n",
                                        "text/plain");
                        return;
                    }
                    // Zero bytes are answered as empty content instead of through a provider of
                    // length 0.
                    if (n == 0) {
                        res.set_content("", "text/plain");
                        return;
                    }
                    res.set_content_provider(
                        n, "text/plain", [](size_t, size_t length, httplib::DataSink &sink) {
                            // Each call writes min(length, 65536) 'x' bytes and reports the sink's
                            // result, so a closed sink stops the stream.
                            const std::string chunk(std::min<size_t>(length, 64 * 1024), 'x');
                            return sink.write(chunk.data(), chunk.size());
                        });
                }));
    // The account's links: media files, or generated bytes of the listed size.
    server->Get(R"(/dl/.+)",
                link([this](const Request &req, Response &res) { serve_dl(req, res); }));

    // Control, for a double running as its own process: only with the token.
    auto control = [this](handler fn) {
        return [this, fn](const Request &req, Response &res) {
            const std::string h = req.get_header_value("Authorization");
            const std::string prefix = "Bearer ";
            // The control token is separate from the account key and is compared the same way.
            if (h.rfind(prefix, 0) != 0 || !same_secret(h.substr(prefix.size()), token)) {
                res.status = 403;
                answer(res, error_envelope("control requests need the token printed at start-up",
                                           "permission_denied"));
                return;
            }
            fn(req, res);
        };
    };
    server->Post("/control/fault", control([this](const Request &req, Response &res) {
                     const std::string endpoint = req.get_param_value("endpoint");
                     fault f;
                     try {
                         // The endpoint parameter is required. Every other parameter goes to
                         // set_fault_member, and a throw from it stores nothing.
                         if (endpoint.empty())
                             throw std::runtime_error("endpoint is missing");
                         for (const auto &[key, value] : req.params)
                             if (key != "endpoint")
                                 set_fault_member(f, key, value);
                     } catch (const std::runtime_error &e) {
                         res.status = 400;
                         answer(res, error_envelope(e.what(), "invalid_request"));
                         return;
                     }
                     std::lock_guard<std::mutex> g(m);
                     // Replaces any fault already set for that endpoint.
                     faults[endpoint] = f;
                     answer(res, "{\"status\":\"success\"}");
                 }));
    server->Post("/control/reset", control([this](const Request &, Response &res) {
                     std::lock_guard<std::mutex> g(m);
                     reset();
                     answer(res, "{\"status\":\"success\"}");
                 }));
    server->Get(
        "/control/stats", control([this](const Request &, Response &res) {
            std::lock_guard<std::mutex> g(m);
            res.set_content(
                "{\"status\":\"success\",\"connections\":" + std::to_string(client_ports.size()) +
                    ",\"requests\":" + std::to_string(requests_seen) +
                    ",\"transfers\":" + std::to_string(st.acc.transfers.size()) + "}",
                "application/json");
        }));
}

// The token exists before any server thread does. Loading the fixture here makes a bad fixture
// throw from the constructor.
service::service(const std::string &fixture_json) : p_(std::make_unique<impl>()) {
    p_->fixture = fixture_json;
    p_->token = random_token();
    p_->st.acc = p_->load(); // validates early
}

service::~service() {
    stop();
}

bool service::start(int port) {
    // A second start while serving reports success and changes nothing.
    if (p_->thread.joinable())
        return true;
    if (!p_->server)
        p_->server = std::make_unique<httplib::Server>();
    p_->install();
    {
        std::lock_guard<std::mutex> g(p_->m);
        // The body limit is fixed at start, so set_limits after start leaves it unchanged.
        p_->server->set_payload_max_length(p_->lim.max_body);
    }
    // Port 0 lets httplib choose a port. An explicit port is returned only when it binds, and -1
    // otherwise.
    const int bound = port == 0 ? p_->server->bind_to_any_port("127.0.0.1")
                                : (p_->server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return false;
    {
        std::lock_guard<std::mutex> g(p_->m);
        p_->port = bound;
        // Reloaded after binding so the account's links name the real port.
        p_->st.acc = p_->load();
        p_->stopping = false;
    }
    p_->thread = std::thread([this] { p_->server->listen_after_bind(); });
    // Serve before returning, so that a first request is never refused.
    for (int i = 0; i < 2000 && !p_->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return p_->server->is_running();
}

bool service::start_tls(const std::string &cert_file, const std::string &key_file, int port) {
    // Unlike start, a second start_tls while serving returns false.
    if (p_->thread.joinable())
        return false;
    auto tls = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    if (!tls->is_valid())
        return false;
    p_->server = std::move(tls);
    p_->tls = true;
    return start(port);
}

void service::stop() {
    // Returns at once when the service was never started or is already stopped, since the thread
    // is then not joinable.
    if (!p_ || !p_->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(p_->m);
        // stopping is set under m and then notified, so a delay waiting in apply_fault ends before
        // the server is stopped and its thread joined.
        p_->stopping = true;
    }
    p_->wake.notify_all();
    p_->server->stop();
    p_->thread.join();
}

int service::port() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->port;
}

std::string service::root() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->root();
}

std::string service::api_root() const {
    return root() + "api/";
}

std::string service::api_key() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->st.acc.key;
}

void service::set_media_folder(const std::string &dir, const std::string &name) {
    media_folder media{dir, name};
    if (media.name.empty()) {
        // "media/" normalises to a path with an empty filename, so the name comes from its parent,
        // "media".
        const std::filesystem::path p = std::filesystem::path(dir).lexically_normal();
        media.name = (p.has_filename() ? p : p.parent_path()).filename().string();
    }
    if (media.name.empty() || media.name.find('/') != std::string::npos)
        throw std::runtime_error("cannot name a folder \"" + media.name + "\"");
    std::lock_guard<std::mutex> g(p_->m);
    // The new folder is swapped in before loading. On a throw the old one is swapped back and the
    // exception rethrown, so the account is left unchanged.
    std::swap(p_->media, media);
    try {
        p_->st.acc = p_->load();
    } catch (...) {
        std::swap(p_->media, media);
        throw;
    }
}

void service::set_integer_sizes(bool on) {
    std::lock_guard<std::mutex> g(p_->m);
    p_->st.integer_sizes = on;
}

void service::set_fault(const std::string &endpoint, const fault &f) {
    // A fault with no code skips this check.
    if (!f.code.empty() && !is_documented_code(f.code))
        throw std::runtime_error("\"" + f.code + "\" is not a code the service documents");
    std::lock_guard<std::mutex> g(p_->m);
    p_->faults[endpoint] = f;
}

void service::clear_faults() {
    std::lock_guard<std::mutex> g(p_->m);
    p_->faults.clear();
}

void service::reset() {
    std::lock_guard<std::mutex> g(p_->m);
    p_->reset();
}

size_t service::connections() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->client_ports.size();
}

std::vector<seen_request> service::requests() const {
    std::lock_guard<std::mutex> g(p_->m);
    // A copy, oldest first, taken under m.
    return {p_->log.begin(), p_->log.end()};
}

void service::set_limits(const limits &l) {
    std::lock_guard<std::mutex> g(p_->m);
    p_->lim = l;
}

std::string service::control_token() const {
    return p_->token; // set once, before any thread sees it
}

std::vector<transfer> service::transfers() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->st.acc.transfers;
}

std::string default_fixture_path() {
    // The compile-time macro KDRA_DOUBLE_FIXTURE.
    return KDRA_DOUBLE_FIXTURE;
}

std::string read_file(const std::string &path) {
    std::string text, why;
    // Files larger than 16 MiB are refused.
    if (!kdra_common::read_input(path, 16 * 1024 * 1024, text, why))
        throw std::runtime_error("cannot read " + path + ": " + why);
    return text;
}

std::string text_torrent() {
    // Twenty printable bytes stand in for the piece hash: no NUL anywhere.
    return make_torrent("Show.S03E01.mkv", "ABCDEFGHIJKLMNOPQRST");
}

std::string binary_torrent() {
    // The explicit length 20 keeps the embedded NUL bytes.
    std::string pieces("\x01\x00\x02\x00\x03\xff\x00\x10\x20\x30\x00\x00\x7f\x80\x90\x00\xa0"
                       "\xb0\xc0\x00",
                       20);
    return make_torrent("Show.S02E01.mkv", pieces);
}

} // namespace kdra_double
