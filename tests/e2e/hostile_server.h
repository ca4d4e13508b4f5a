// A small loopback HTTP server whose routes a test writes itself, for
// answers the service double does not give (slow redirect chains, trickled
// bodies, redirects to other schemes).
#pragma once

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace e2e {

class hostile_server {
  public:
    explicit hostile_server(httplib::Server *srv = nullptr) : srv_(srv ? srv : &own_) {}
    ~hostile_server() { stop(); }

    httplib::Server &routes() { return *srv_; }

    void start() {
        port_ = srv_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0)
            throw std::runtime_error("hostile server could not bind");
        thread_ = std::thread([this] { srv_->listen_after_bind(); });
        while (!srv_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop() {
        if (thread_.joinable()) {
            srv_->stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string root(const char *scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + "/";
    }

  private:
    httplib::Server own_;
    httplib::Server *srv_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace e2e
