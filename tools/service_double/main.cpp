// kdra_service_double: runs the loopback service double until SIGINT or
// SIGTERM.
//
//   kdra_service_double [--fixture FILE] [--port N] [--port-file FILE]
//                       [--media DIR [--media-name NAME]]
//                       [--fault ENDPOINT:status=N,delay_ms=N,malformed,drop,times=N]...
//
// --media adds the files under DIR to the account as a root folder (named
// NAME, else after DIR); their links serve the files, with byte ranges.
// Prints the port it listens on as the first line of stdout (and writes it to
// --port-file when given). Faults can also be changed while it runs:
//   POST /control/fault  endpoint=...&status=...&delay_ms=...&malformed=1&drop=1&times=N
//   POST /control/reset  back to the fixture, faults cleared
//   GET  /control/stats  connections, requests and transfers so far
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

#include "service_double.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: kdra_service_double [--fixture FILE] [--port N] "
                         "[--port-file FILE] [--media DIR [--media-name NAME]] "
                         "[--fault ENDPOINT:SPEC]...\n");
}

// "account/info:status=503,delay_ms=200,malformed,drop,times=2"
bool parse_fault(const std::string &arg, std::string &endpoint, kdra_double::fault &f) {
    const size_t colon = arg.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    endpoint = arg.substr(0, colon);
    std::string rest = arg.substr(colon + 1);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t comma = rest.find(',', pos);
        if (comma == std::string::npos)
            comma = rest.size();
        const std::string item = rest.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const int value = eq == std::string::npos ? 1 : std::stoi(item.substr(eq + 1));
        if (key == "status")
            f.status = value;
        else if (key == "delay_ms")
            f.delay_ms = value;
        else if (key == "malformed")
            f.malformed = value != 0;
        else if (key == "drop")
            f.drop = value != 0;
        else if (key == "times")
            f.times = value;
        else if (!key.empty())
            return false;
        pos = comma + 1;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    try {
        std::string fixture_path = kdra_double::default_fixture_path();
        std::string port_file;
        std::string media_dir;
        std::string media_name;
        int port = 0;
        std::vector<std::pair<std::string, kdra_double::fault>> faults;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            const bool has_value = i + 1 < argc;
            if (a == "--fixture" && has_value) {
                fixture_path = argv[++i];
            } else if (a == "--port" && has_value) {
                port = std::stoi(argv[++i]);
            } else if (a == "--port-file" && has_value) {
                port_file = argv[++i];
            } else if (a == "--media" && has_value) {
                media_dir = argv[++i];
            } else if (a == "--media-name" && has_value) {
                media_name = argv[++i];
            } else if (a == "--fault" && has_value) {
                std::string ep;
                kdra_double::fault f;
                if (!parse_fault(argv[++i], ep, f)) {
                    std::fprintf(stderr, "bad --fault: %s\n", argv[i]);
                    return 2;
                }
                faults.emplace_back(ep, f);
            } else {
                usage();
                return 2;
            }
        }

        // Wait for the stop signals on this thread only; the server's
        // threads inherit the mask.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

        if (!media_name.empty() && media_dir.empty()) {
            usage();
            return 2;
        }
        kdra_double::service svc(kdra_double::read_file(fixture_path));
        if (!media_dir.empty())
            svc.set_media_folder(media_dir, media_name);
        for (const auto &[ep, f] : faults)
            svc.set_fault(ep, f);
        if (!svc.start(port)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
            return 1;
        }
        std::printf("%d\n", svc.port());
        std::fflush(stdout);
        std::fprintf(stderr, "serving %s (key from %s)\n", svc.api_root().c_str(),
                     fixture_path.c_str());
        if (!port_file.empty()) {
            std::ofstream out(port_file);
            out << svc.port() << "\n";
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", port_file.c_str());
                return 1;
            }
        }
        int sig = 0;
        sigwait(&stop_signals, &sig);
        svc.stop();
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kdra_service_double: %s\n", e.what());
        return 1;
    }
}
