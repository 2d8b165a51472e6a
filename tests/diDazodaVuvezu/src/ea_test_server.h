#pragma once
// The copier's WebSocket endpoint (net::endpoint) on 127.0.0.1 port 0 set up as the bridge's EA port would be,
// recording for the tests: it refuses an upgrade that carries an Origin header (403, as the bridge does), records
// every message with its connection, sends texts as binary frames (the bridge's EA routes are binary) and closes
// connections on request. With a certificate it speaks TLS.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/net/endpoint.h"
#include "tests/support/temp_dir.h"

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
    // Waits until at least n connections were opened in all; their ids in order of opening.
    bool wait_connections(size_t n, std::chrono::milliseconds timeout) const;
    std::vector<long long> connections() const;
    bool wait_closed(long long conn, std::chrono::milliseconds timeout) const;
    // Upgrades refused for carrying an Origin header.
    int refused() const;

    // Hands one text to the connection (a binary frame); false when the connection is gone.
    bool send(long long conn, const std::string& text) { return net::send(conn, text); }
    // Closes the connection after what was handed to it before.
    void close(long long conn) { net::close(conn); }

private:
    void changed(const std::function<void()>& change);

    temp_dir folder_;
    bool tls_ = false;
    uint16_t port_ = 0;
    mutable std::mutex mtx_;
    mutable std::condition_variable cv_;
    std::vector<message> messages_;
    std::vector<long long> opened_;
    std::set<long long> closed_;
    int refused_ = 0;
    net::endpoint endpoint_;  // last: it stops, and its callbacks end, before the records go
};

// A bare WebSocket server that records whether each message came as a binary or a text frame, which the copier's
// endpoint does not tell its handlers.
class frame_recorder {
public:
    struct frame {
        std::string payload;
        bool binary = false;
    };
    frame_recorder();
    ~frame_recorder();
    uint16_t port() const { return port_; }
    bool wait_frames(size_t n, std::chrono::milliseconds timeout) const;
    std::vector<frame> frames() const;

    struct impl;

private:
    std::unique_ptr<impl> impl_;
    uint16_t port_ = 0;
};

}  // namespace vlx_test
