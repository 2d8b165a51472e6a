#pragma once
// A TCP relay for link tests: listens on an address and port of its own and forwards every connection, byte for
// byte both ways, to a target on 127.0.0.1. On command it cuts every connection and refuses new ones (a link that
// breaks), or freezes them: bytes are taken and no longer forwarded (a peer that went silent).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlx_test {

class tcp_relay {
public:
    tcp_relay() = default;
    ~tcp_relay();
    tcp_relay(const tcp_relay&) = delete;
    tcp_relay& operator=(const tcp_relay&) = delete;

    // Listens on address:port (port 0: any) and forwards to 127.0.0.1:target_port. False when it cannot listen.
    bool start(const std::string& address, int port, int target_port);
    void stop();
    int port() const { return port_; }
    // Cut: every connection closes and new ones are closed at once, until restored.
    void cut();
    void restore();
    // Freeze: connections stay open, nothing is forwarded any more.
    void freeze();
    int connections() const { return accepted_.load(); }

private:
    void accept_loop();
    void pump(int from, int to);
    void close_all();

    int listener_ = -1;
    int port_ = 0;
    int target_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::atomic<bool> frozen_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
};

}  // namespace vlx_test
