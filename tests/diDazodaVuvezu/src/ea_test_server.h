#pragma once
// A small WebSocket server that stands in for the bridge's endpoint in these tests until the copier's own
// endpoint exists: it listens on 127.0.0.1 port 0, refuses an upgrade that carries an Origin header (403, as the
// bridge does), records every message with its connection and frame type, sends texts as binary frames (the
// bridge's EA routes are binary) and closes connections on request. With a certificate and key it speaks TLS.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vlx_test {

// A self-signed P-256 certificate for 127.0.0.1 made for one test, with its SHA-256 fingerprint (upper-case hex
// pairs joined by ":", the form the copier logs).
struct test_certificate {
    std::string cert_pem;
    std::string key_pem;
    std::string fingerprint;
    static test_certificate make();
};

class ea_test_server {
public:
    struct message {
        long long conn = 0;
        std::string text;
        bool binary = false;
    };

    explicit ea_test_server(std::optional<test_certificate> tls = std::nullopt);
    ~ea_test_server();
    ea_test_server(const ea_test_server&) = delete;
    ea_test_server& operator=(const ea_test_server&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const;

    std::vector<message> messages() const;
    // Waits until at least n messages arrived in all.
    bool wait_messages(size_t n, std::chrono::milliseconds timeout) const;
    // Waits until at least n connections were accepted in all; their ids in order of acceptance.
    bool wait_connections(size_t n, std::chrono::milliseconds timeout) const;
    std::vector<long long> connections() const;
    bool wait_closed(long long conn, std::chrono::milliseconds timeout) const;
    // Upgrades refused for carrying an Origin header.
    int refused() const;

    // Sends one binary frame; false when the connection is gone.
    bool send(long long conn, const std::string& text);
    // Closes the connection with a normal close.
    void close(long long conn);

    struct impl;

private:
    std::unique_ptr<impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace vlx_test
