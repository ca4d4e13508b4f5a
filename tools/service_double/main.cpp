// kdra_service_double: runs the loopback service double until SIGINT or
// SIGTERM.
//
//   kdra_service_double [--fixture FILE] [--port N] [--port-file FILE]
//                       [--media DIR [--media-name NAME]] [--integer-sizes]
//                       [--fault ENDPOINT:SPEC]...
//
// SPEC: status=N,delay_ms=N,malformed,drop,times=N,code=CODE,crash (any of
// them; see service_double.h). --media adds the files under DIR to the
// account as a root folder (named NAME, else after DIR); their links serve
// the files, with byte ranges. --integer-sizes makes transfer/directdl write
// sizes as JSON integers instead of the service's strings.
//
// Prints the port it listens on as the first line of stdout (and writes it to
// --port-file when given), and the control token as the second. Faults can
// also be changed while it runs, by requests that carry the header
// "Authorization: Bearer TOKEN":
//   POST /control/fault  endpoint=ENDPOINT and the fault words as form fields
//                        (status=503&code=not_found&malformed=1...)
//   POST /control/reset  back to the fixture, faults and log cleared
//   GET  /control/stats  connections, requests and transfers so far
#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "service_double.h"

namespace {

void usage() {
    std::fprintf(stderr, "usage: kdra_service_double [--fixture FILE] [--port N] "
                         "[--port-file FILE] [--media DIR [--media-name NAME]] "
                         "[--integer-sizes] [--fault ENDPOINT:SPEC]...\n");
}

} // namespace

int main(int argc, char **argv) {
    try {
        std::string fixture_path = kdra_double::default_fixture_path();
        std::string port_file;
        std::string media_dir;
        std::string media_name;
        bool integer_sizes = false;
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
            } else if (a == "--integer-sizes") {
                integer_sizes = true;
            } else if (a == "--fault" && has_value) {
                // "account/info:status=503,delay_ms=200"
                const std::string arg = argv[++i];
                const size_t colon = arg.find(':');
                if (colon == std::string::npos || colon == 0) {
                    std::fprintf(stderr, "bad --fault: %s\n", arg.c_str());
                    return 2;
                }
                faults.emplace_back(arg.substr(0, colon),
                                    kdra_double::parse_fault(arg.substr(colon + 1)));
            } else {
                usage();
                return 2;
            }
        }
        if (!media_name.empty() && media_dir.empty()) {
            usage();
            return 2;
        }

        // Wait for the stop signals on this thread only; the server's
        // threads inherit the mask.
        sigset_t stop_signals;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGINT);
        sigaddset(&stop_signals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

        kdra_double::service svc(kdra_double::read_file(fixture_path));
        if (!media_dir.empty())
            svc.set_media_folder(media_dir, media_name);
        svc.set_integer_sizes(integer_sizes);
        for (const auto &[ep, f] : faults)
            svc.set_fault(ep, f);
        if (!svc.start(port)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
            return 1;
        }
        std::printf("%d\n%s\n", svc.port(), svc.control_token().c_str());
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
