// A loopback stand-in for the Premiumize API, for end-to-end tests and demos.
//
// It serves the API endpoints kdra uses under "<root>api/" from a JSON
// fixture account, keeps state (transfer/create adds, transfer/delete
// removes, transfer/directdl answers from the cache), serves test links
// under "<root>links/" and the bytes behind the account's links under
// "<root>dl/". Faults can be switched on per endpoint. It listens on
// 127.0.0.1 only. All members may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kdra_double {

// A fault for one endpoint ("account/info", "links/magnet", ...; "*" for
// every request). Applied in this order: delay, then drop, or else an answer
// whose body is the code's envelope (when a code is set), malformed (when
// set) or an error envelope, with the code's HTTP status or `status` (when
// non-zero).
struct fault {
    int status = 0;         // 0: the endpoint's own status
    int delay_ms = 0;       // wait before answering
    bool malformed = false; // a body that is not JSON
    bool drop = false;      // close the connection in the middle of the answer
    int times = 0;          // 0: until cleared; else for that many requests
    // A documented error code, answered as the service does: HTTP 200 with
    // {"status":"error","message":...,"code":...}; "unknown_error" (the
    // "crash" switch) with HTTP 500.
    std::string code;

    // Positional, as tests write them: fault(503), fault(0, 0, false, true).
    fault(int status_ = 0, int delay_ms_ = 0, bool malformed_ = false, bool drop_ = false,
          int times_ = 0, std::string code_ = "")
        : status(status_), delay_ms(delay_ms_), malformed(malformed_), drop(drop_), times(times_),
          code(std::move(code_)) {}
};

// "status=503,delay_ms=200,malformed,drop,times=1,code=not_found,crash"
// (any of them). Throws std::runtime_error naming what is wrong.
fault parse_fault(const std::string &spec);

// The error codes the service documents, each of which a fault can answer.
std::vector<std::string> documented_codes();

struct seen_part {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

// One request as the double received it.
struct seen_request {
    std::string method;
    std::string path;   // without the query
    std::string target; // path and query as sent
    std::string authorization;
    std::string content_type;
    std::string body; // form and other bodies; empty for multipart
    std::vector<seen_part> parts;
    int remote_port = 0;
};

// Bounds that keep a double on a shared machine from being made to hold or
// send without end.
struct limits {
    size_t max_body = size_t{32} << 20; // request bodies; a larger one gets 413
    size_t max_big = size_t{128} << 20; // "links/big?bytes=N"; a larger N gets 400
    // The request log keeps the latest requests within both bounds (the
    // latest one always).
    size_t log_requests = 10000;
    size_t log_bytes = size_t{64} << 20; // bodies and parts
};

struct transfer {
    std::string id;
    std::string name;
    std::string status;
    std::string folder_id; // "": none yet (null in answers)
    std::string src;
    std::string message; // "": null
    std::string file_id; // "": a folder transfer (null in answers)
};

class service {
  public:
    // fixture: the account as JSON text (see account.json). Throws
    // std::runtime_error when it cannot be used.
    explicit service(const std::string &fixture_json);
    ~service();
    service(const service &) = delete;
    service &operator=(const service &) = delete;

    // Listens on 127.0.0.1:port (0: a free port) and serves on a thread of
    // its own. False when the port cannot be bound.
    bool start(int port = 0);
    // The same over TLS with the given PEM certificate (chain) and key; root()
    // then begins with "https://". False when they cannot be used.
    bool start_tls(const std::string &cert_file, const std::string &key_file, int port = 0);
    // Stops serving; pending delays end at once. Called by the destructor.
    void stop();

    // Set before start(): max_body applies from then on.
    void set_limits(const limits &l);

    // The token that "/control/*" requests must carry as
    // "Authorization: Bearer TOKEN" (others get 403): 32 hex digits from the
    // system's random source, made when the service is created.
    std::string control_token() const;

    int port() const;
    std::string root() const;     // "http://127.0.0.1:<port>/"
    std::string api_root() const; // root() + "api/"
    std::string api_key() const;  // the key the fixture account accepts

    // Adds the files under `dir` to the account as a root folder named
    // `name` (the directory's own name when empty): subfolders become
    // folders, hidden files are left out, and each file's link serves its
    // bytes (HEAD and single byte ranges too). The account goes back to the
    // fixture's state with the folder in it; it stays across reset(). Throws
    // std::runtime_error when `dir` is not a readable directory.
    void set_media_folder(const std::string &dir, const std::string &name = "");

    // transfer/directdl writes sizes as JSON strings of digits, as the
    // service does; with this on, as integers (as some compatible services
    // do). Stays across reset().
    void set_integer_sizes(bool on);

    // Throws std::runtime_error for a code the service does not document.
    void set_fault(const std::string &endpoint, const fault &f);
    void clear_faults();
    // Back to the fixture's state; faults, log and counters cleared.
    void reset();

    // Connections accepted so far (told apart by the client's port).
    size_t connections() const;
    // The latest requests, oldest first (see limits).
    std::vector<seen_request> requests() const;
    std::vector<transfer> transfers() const;

  private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// The fixture installed next to the sources.
std::string default_fixture_path();
// Reads a whole file; throws std::runtime_error when it cannot.
std::string read_file(const std::string &path);

// The torrents behind "links/torrent-text" and "links/torrent-binary". The
// binary one holds NUL bytes (in "pieces").
std::string text_torrent();
std::string binary_torrent();

} // namespace kdra_double
