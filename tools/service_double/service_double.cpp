#include "service_double.h"

#include "account.h"
#include "media.h"

#include <httplib.h>
#include <yyjson.h>

#include "text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kdra_double {
namespace {

// ---- JSON output ---------------------------------------------------------

std::string js(const std::string &s) {
    return kdra_common::json_quote(s);
}

std::string error_envelope(const std::string &message, const std::string &code = "") {
    std::string out = "{\"status\":\"error\"";
    if (!code.empty())
        out += ",\"code\":" + js(code);
    return out + ",\"message\":" + js(message) + "}";
}

// ---- torrents ------------------------------------------------------------

std::string bstr(const std::string &s) {
    return std::to_string(s.size()) + ":" + s;
}

std::string make_torrent(const std::string &name, const std::string &pieces) {
    std::string info = "d6:lengthi734003200e4:name" + bstr(name) +
                       "12:piece lengthi262144e6:pieces" + bstr(pieces) + "e";
    return "d8:announce" + bstr("http://tracker.example/announce") + "13:announce-listll" +
           bstr("http://tracker.example/announce") + "el" + bstr("udp://tracker.example:80") +
           "ee4:info" + info + "e";
}

// ---- helpers -------------------------------------------------------------

std::string endpoint_of(const std::string &path) {
    if (path.rfind("/api/", 0) == 0)
        return path.substr(5);
    return path.size() > 1 ? path.substr(1) : path;
}

std::string bearer_of(const httplib::Request &req) {
    const std::string h = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    return h.rfind(prefix, 0) == 0 ? h.substr(prefix.size()) : std::string();
}

// The "dn" of a magnet link, or the last path segment of a web link.
std::string name_of_src(const std::string &src) {
    if (src.rfind("magnet:?", 0) == 0) {
        size_t dn = src.find("dn=");
        while (dn != std::string::npos && dn > 0 && src[dn - 1] != '?' && src[dn - 1] != '&')
            dn = src.find("dn=", dn + 1);
        if (dn == std::string::npos)
            return "magnet";
        size_t end = src.find('&', dn);
        return kdra_common::pct_decode(
            src.substr(dn + 3, end == std::string::npos ? end : end - dn - 3));
    }
    size_t slash = src.find_last_of('/');
    return slash == std::string::npos ? src : src.substr(slash + 1);
}

} // namespace

// ---- the service ---------------------------------------------------------

struct service::impl {
    std::string fixture;
    media_folder media;
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    int port = 0;

    mutable std::mutex m;
    std::condition_variable wake; // ends delays on stop
    bool stopping = false;
    account acc;
    std::map<std::string, fault> faults;
    std::set<int> client_ports;
    std::vector<seen_request> log;
    unsigned next_transfer = 1;

    std::string root() const {
        return (tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port) + "/";
    }

    void install();
    void record(const httplib::Request &req);
    bool authorised(const httplib::Request &req, httplib::Response &res);
    bool apply_fault(const httplib::Request &req, httplib::Response &res);

    void account_info(httplib::Response &res);
    void transfer_list(httplib::Response &res);
    void item_listall(httplib::Response &res);
    void folder_list(const httplib::Request &req, httplib::Response &res);
    void item_details(const httplib::Request &req, httplib::Response &res);
    void transfer_create(const httplib::Request &req, httplib::Response &res);
    void transfer_directdl(const httplib::Request &req, httplib::Response &res);
    void transfer_delete(const httplib::Request &req, httplib::Response &res);
    void serve_dl(const httplib::Request &req, httplib::Response &res);

    account load() const { return load_account(fixture, root(), media); }
};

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
    log.push_back(std::move(s));
}

bool service::impl::apply_fault(const httplib::Request &req, httplib::Response &res) {
    fault f;
    {
        std::unique_lock<std::mutex> g(m);
        auto it = faults.find(endpoint_of(req.path));
        if (it == faults.end())
            it = faults.find("*");
        if (it == faults.end())
            return false;
        f = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        if (f.delay_ms > 0)
            wake.wait_for(g, std::chrono::milliseconds(f.delay_ms), [&] { return stopping; });
    }
    if (f.drop) {
        // Promise a body, send half of it, then give up: the client sees the
        // connection close in the middle of the answer.
        res.status = 200;
        res.set_content_provider(64, "application/json",
                                 [](size_t offset, size_t, httplib::DataSink &sink) {
                                     if (offset == 0)
                                         sink.write("{\"status\":\"success\",", 20);
                                     return false;
                                 });
        return true;
    }
    if (f.status == 0 && !f.malformed)
        return false;
    res.status = f.status ? f.status : 200;
    res.set_content(f.malformed ? "{\"status\":\"success\",\"content\":[" : error_envelope("fault"),
                    "application/json");
    return true;
}

bool service::impl::authorised(const httplib::Request &req, httplib::Response &res) {
    std::string key;
    {
        std::lock_guard<std::mutex> g(m);
        key = acc.key;
    }
    const std::string bearer = bearer_of(req);
    if ((!bearer.empty() && bearer == key) ||
        (bearer.empty() && req.has_param("apikey") && req.get_param_value("apikey") == key))
        return true;
    res.status = 200;
    res.set_content(error_envelope("Invalid api key", "authentication_failed"), "application/json");
    return false;
}

void service::impl::account_info(httplib::Response &res) {
    std::lock_guard<std::mutex> g(m);
    res.set_content("{\"status\":\"success\",\"customer_id\":" + std::to_string(acc.customer_id) +
                        ",\"premium_until\":1893456000,\"limit_used\":0.25,"
                        "\"space_used\":1073741824}",
                    "application/json");
}

void service::impl::transfer_list(httplib::Response &res) {
    std::lock_guard<std::mutex> g(m);
    std::string out = "{\"status\":\"success\",\"transfers\":[";
    bool first = true;
    for (const transfer &t : acc.transfers) {
        if (!first)
            out += ",";
        first = false;
        out += "{\"id\":" + js(t.id) + ",\"name\":" + js(t.name) + ",\"message\":\"\"" +
               ",\"status\":" + js(t.status) +
               ",\"progress\":" + (t.status == "finished" ? "1" : "0");
        if (!t.folder_id.empty())
            out += ",\"folder_id\":" + js(t.folder_id);
        out += ",\"src\":" + js(t.src) + "}";
    }
    res.set_content(out + "]}", "application/json");
}

void service::impl::item_listall(httplib::Response &res) {
    std::lock_guard<std::mutex> g(m);
    std::string out = "{\"status\":\"success\",\"files\":[";
    bool first = true;
    for (const file_row &f : acc.files) {
        if (!first)
            out += ",";
        first = false;
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"created_at\":1700000000,\"size\":" + std::to_string(f.size) +
               ",\"mime_type\":" + js(f.mime_type) +
               ",\"path\":" + js(acc.folder_path(f.folder) + f.name) + "}";
    }
    res.set_content(out + "]}", "application/json");
}

void service::impl::folder_list(const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> g(m);
    const std::string id = req.has_param("id") ? req.get_param_value("id") : "";
    const folder_row *self = id.empty() ? nullptr : acc.find_folder(id);
    if (!id.empty() && !self) {
        res.set_content(error_envelope("Folder not found"), "application/json");
        return;
    }
    std::string out = "{\"status\":\"success\",\"content\":[";
    bool first = true;
    for (const folder_row &f : acc.folders) {
        if (f.parent != id)
            continue;
        if (!first)
            out += ",";
        first = false;
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"type\":\"folder\",\"created_at\":1700000000}";
    }
    for (const file_row &f : acc.files) {
        if (f.folder != id)
            continue;
        if (!first)
            out += ",";
        first = false;
        out += "{\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
               ",\"type\":\"file\",\"size\":" + std::to_string(f.size) +
               ",\"created_at\":1700000000,\"mime_type\":" + js(f.mime_type);
        if (!f.link.empty())
            out += ",\"link\":" + js(f.link) + ",\"stream_link\":" + js(f.link);
        out += "}";
    }
    out += "],\"name\":" + js(self ? self->name : "root") +
           ",\"parent_id\":" + js(self ? self->parent : "") + ",\"folder_id\":" + js(id);
    if (req.get_param_value("includebreadcrumbs") == "true") {
        out += ",\"breadcrumbs\":[";
        std::vector<const folder_row *> chain;
        for (const folder_row *f = self; f && chain.size() < 64;
             f = f->parent.empty() ? nullptr : acc.find_folder(f->parent))
            chain.insert(chain.begin(), f);
        for (size_t k = 0; k < chain.size(); ++k)
            out += std::string(k ? "," : "") + "{\"id\":" + js(chain[k]->id) +
                   ",\"name\":" + js(chain[k]->name) + ",\"parent_id\":" + js(chain[k]->parent) +
                   "}";
        out += "]";
    }
    res.set_content(out + "}", "application/json");
}

void service::impl::item_details(const httplib::Request &req, httplib::Response &res) {
    std::lock_guard<std::mutex> g(m);
    const std::string id = req.get_param_value("id");
    for (const file_row &f : acc.files) {
        if (f.id != id)
            continue;
        std::string out = "{\"status\":\"success\",\"id\":" + js(f.id) + ",\"name\":" + js(f.name) +
                          ",\"type\":\"file\",\"size\":" + std::to_string(f.size) +
                          ",\"created_at\":1700000000,\"folder_id\":" + js(f.folder) +
                          ",\"mime_type\":" + js(f.mime_type);
        if (!f.link.empty())
            out += ",\"link\":" + js(f.link) + ",\"stream_link\":" + js(f.link);
        res.set_content(out + "}", "application/json");
        return;
    }
    res.set_content(error_envelope("File not found"), "application/json");
}

void service::impl::transfer_create(const httplib::Request &req, httplib::Response &res) {
    std::string src;
    std::string name;
    if (req.is_multipart_form_data()) {
        // The only multipart form the service takes: one file part, named
        // "src", with a file name and content.
        if (req.files.size() != 1 || !req.has_file("src")) {
            res.status = 400;
            res.set_content(error_envelope("upload needs exactly one part named src"),
                            "application/json");
            return;
        }
        const httplib::MultipartFormData part = req.get_file_value("src");
        if (part.filename.empty() || part.content.empty()) {
            res.status = 400;
            res.set_content(error_envelope("file part without file name or content"),
                            "application/json");
            return;
        }
        src = "upload:" + part.filename;
        name = part.filename;
    } else {
        src = req.get_param_value("src");
        if (src.empty()) {
            res.status = 400;
            res.set_content(error_envelope("src is missing"), "application/json");
            return;
        }
        name = name_of_src(src);
    }
    std::lock_guard<std::mutex> g(m);
    transfer t{"N" + std::to_string(next_transfer++), name, "queued", "", src};
    res.set_content("{\"status\":\"success\",\"id\":" + js(t.id) + ",\"name\":" + js(t.name) +
                        ",\"type\":\"torrent\"}",
                    "application/json");
    acc.transfers.push_back(std::move(t));
}

void service::impl::transfer_directdl(const httplib::Request &req, httplib::Response &res) {
    const std::string src = req.get_param_value("src");
    if (src.empty()) {
        res.status = 400;
        res.set_content(error_envelope("src is missing"), "application/json");
        return;
    }
    std::lock_guard<std::mutex> g(m);
    for (const cache_row &row : acc.cache) {
        if (std::find(row.srcs.begin(), row.srcs.end(), src) == row.srcs.end())
            continue;
        std::string out = "{\"status\":\"success\",\"content\":[";
        for (size_t k = 0; k < row.content.size(); ++k) {
            const cache_file &c = row.content[k];
            out += std::string(k ? "," : "") + "{\"path\":" + js(c.path) +
                   ",\"size\":" + std::to_string(c.size) + ",\"link\":" + js(c.link) +
                   ",\"stream_link\":" + js(c.link) + ",\"transcode_status\":\"finished\"}";
        }
        res.set_content(out + "]}", "application/json");
        return;
    }
    res.set_content(error_envelope("content not in cache"), "application/json");
}

void service::impl::transfer_delete(const httplib::Request &req, httplib::Response &res) {
    const std::string id = req.get_param_value("id");
    std::lock_guard<std::mutex> g(m);
    auto it = std::find_if(acc.transfers.begin(), acc.transfers.end(),
                           [&](const transfer &t) { return t.id == id; });
    if (it == acc.transfers.end()) {
        res.set_content(error_envelope("Transfer not found"), "application/json");
        return;
    }
    acc.transfers.erase(it);
    res.set_content("{\"status\":\"success\"}", "application/json");
}

void service::impl::serve_dl(const httplib::Request &req, httplib::Response &res) {
    // httplib would cut any answer again by the ranges it parsed itself;
    // serve_link plans the ranges alone. (The request is httplib's own,
    // non-const object.)
    const_cast<httplib::Request &>(req).ranges.clear();
    link_body body;
    {
        std::lock_guard<std::mutex> g(m);
        auto it = acc.links.find(req.path);
        if (it == acc.links.end()) {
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
    server->new_task_queue = [] { return new httplib::ThreadPool(24); };
    // Malformed requests (a broken multipart body among them) answer 400
    // with an error envelope, as the service does.
    server->set_error_handler([this](const Request &req, Response &res) {
        // httplib refuses a Range header it cannot parse with a bare 416
        // before routing; HTTP says to ignore such a header instead.
        if (req.path.rfind("/dl/", 0) == 0) {
            if (res.status == 416 && !res.has_header("Content-Range"))
                serve_dl(req, res);
            return;
        }
        if (res.body.empty())
            res.set_content(error_envelope("bad request: HTTP " + std::to_string(res.status)),
                            "application/json");
    });

    // Every request is logged and meets its fault once its body has been
    // read, so that a faulted answer leaves the connection usable.
    using handler = std::function<void(const Request &, Response &)>;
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
    auto api = [serve, this](void (impl::*fn)(const Request &, Response &)) {
        return serve(true,
                     [this, fn](const Request &req, Response &res) { (this->*fn)(req, res); });
    };
    auto api0 = [serve, this](void (impl::*fn)(Response &)) {
        return serve(true, [this, fn](const Request &, Response &res) { (this->*fn)(res); });
    };
    auto link = [serve](handler fn) { return serve(false, std::move(fn)); };

    server->Get("/api/account/info", api0(&impl::account_info));
    server->Post("/api/transfer/list", api0(&impl::transfer_list));
    server->Get("/api/item/listall", api0(&impl::item_listall));
    server->Get("/api/folder/list", api(&impl::folder_list));
    server->Get("/api/item/details", api(&impl::item_details));
    server->Post("/api/transfer/create", api(&impl::transfer_create));
    server->Post("/api/transfer/directdl", api(&impl::transfer_directdl));
    server->Post("/api/transfer/delete", api(&impl::transfer_delete));

    server->Get("/links/magnet", link([this](const Request &, Response &res) {
                    std::lock_guard<std::mutex> g(m);
                    res.set_content(acc.magnet_line + "\r\nserved by the kdra service double\r\n",
                                    "text/plain");
                }));
    server->Get("/links/redirect", link([this](const Request &, Response &res) {
                    std::lock_guard<std::mutex> g(m);
                    res.status = 302;
                    res.set_header("Location", acc.redirect_magnet);
                }));
    server->Get("/links/hop", link([](const Request &, Response &res) {
                    res.status = 302;
                    res.set_header("Location", "/links/torrent-binary");
                }));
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
                    res.set_content(std::string("plain\0text", 10), "application/octet-stream");
                }));
    server->Get("/links/hello", link([](const Request &, Response &res) {
                    res.set_content("hello", "text/plain");
                }));
    server->Get("/links/big", link([](const Request &req, Response &res) {
                    size_t n = 1u << 20;
                    if (req.has_param("bytes"))
                        n = std::stoul(req.get_param_value("bytes"));
                    res.set_content(std::string(n, 'x'), "text/plain");
                }));
    // The account's links: media files, or generated bytes of the listed size.
    server->Get(R"(/dl/.+)",
                link([this](const Request &req, Response &res) { serve_dl(req, res); }));

    // Control, for a double running as its own process.
    server->Post("/control/fault", [this](const Request &req, Response &res) {
        fault f;
        auto num = [&](const char *k) {
            return req.has_param(k) ? std::stoi(req.get_param_value(k)) : 0;
        };
        f.status = num("status");
        f.delay_ms = num("delay_ms");
        f.malformed = num("malformed") != 0;
        f.drop = num("drop") != 0;
        f.times = num("times");
        const std::string ep = req.get_param_value("endpoint");
        if (ep.empty()) {
            res.status = 400;
            res.set_content(error_envelope("endpoint is missing"), "application/json");
            return;
        }
        std::lock_guard<std::mutex> g(m);
        faults[ep] = f;
        res.set_content("{\"status\":\"success\"}", "application/json");
    });
    server->Post("/control/reset", [this](const Request &, Response &res) {
        account fresh = load();
        std::lock_guard<std::mutex> g(m);
        acc = std::move(fresh);
        faults.clear();
        next_transfer = 1;
        res.set_content("{\"status\":\"success\"}", "application/json");
    });
    server->Get("/control/stats", [this](const Request &, Response &res) {
        std::lock_guard<std::mutex> g(m);
        res.set_content(
            "{\"status\":\"success\",\"connections\":" + std::to_string(client_ports.size()) +
                ",\"requests\":" + std::to_string(log.size()) +
                ",\"transfers\":" + std::to_string(acc.transfers.size()) + "}",
            "application/json");
    });
}

service::service(const std::string &fixture_json) : p_(std::make_unique<impl>()) {
    p_->fixture = fixture_json;
    p_->acc = p_->load(); // validates early
}

service::~service() {
    stop();
}

bool service::start(int port) {
    if (p_->thread.joinable())
        return true;
    if (!p_->server)
        p_->server = std::make_unique<httplib::Server>();
    p_->install();
    const int bound = port == 0 ? p_->server->bind_to_any_port("127.0.0.1")
                                : (p_->server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        return false;
    {
        std::lock_guard<std::mutex> g(p_->m);
        p_->port = bound;
        p_->acc = p_->load();
        p_->stopping = false;
    }
    p_->thread = std::thread([this] { p_->server->listen_after_bind(); });
    // Serve before returning, so that a first request is never refused.
    for (int i = 0; i < 2000 && !p_->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return p_->server->is_running();
}

bool service::start_tls(const std::string &cert_file, const std::string &key_file, int port) {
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
    if (!p_ || !p_->thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(p_->m);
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
    return p_->acc.key;
}

void service::set_media_folder(const std::string &dir, const std::string &name) {
    media_folder media{dir, name};
    if (media.name.empty()) {
        const std::filesystem::path p = std::filesystem::path(dir).lexically_normal();
        media.name = (p.has_filename() ? p : p.parent_path()).filename().string();
    }
    if (media.name.empty() || media.name.find('/') != std::string::npos)
        throw std::runtime_error("cannot name a folder \"" + media.name + "\"");
    std::lock_guard<std::mutex> g(p_->m);
    std::swap(p_->media, media);
    try {
        p_->acc = p_->load();
    } catch (...) {
        std::swap(p_->media, media);
        throw;
    }
}

void service::set_fault(const std::string &endpoint, const fault &f) {
    std::lock_guard<std::mutex> g(p_->m);
    p_->faults[endpoint] = f;
}

void service::clear_faults() {
    std::lock_guard<std::mutex> g(p_->m);
    p_->faults.clear();
}

void service::reset() {
    std::lock_guard<std::mutex> g(p_->m);
    p_->acc = p_->load();
    p_->faults.clear();
    p_->client_ports.clear();
    p_->log.clear();
    p_->next_transfer = 1;
}

size_t service::connections() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->client_ports.size();
}

std::vector<seen_request> service::requests() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->log;
}

std::vector<transfer> service::transfers() const {
    std::lock_guard<std::mutex> g(p_->m);
    return p_->acc.transfers;
}

std::string default_fixture_path() {
    return KDRA_DOUBLE_FIXTURE;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string text_torrent() {
    // Twenty printable bytes stand in for the piece hash: no NUL anywhere.
    return make_torrent("Show.S03E01.mkv", "ABCDEFGHIJKLMNOPQRST");
}

std::string binary_torrent() {
    std::string pieces("\x01\x00\x02\x00\x03\xff\x00\x10\x20\x30\x00\x00\x7f\x80\x90\x00\xa0"
                       "\xb0\xc0\x00",
                       20);
    return make_torrent("Show.S02E01.mkv", pieces);
}

} // namespace kdra_double
