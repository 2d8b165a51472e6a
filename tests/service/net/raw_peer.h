#pragma once
// A plain TCP peer for the endpoint tests that must control every byte: stalled and malformed requests, exact
// answer texts, a WebSocket handshake by hand and a client that stops reading.
#include <chrono>
#include <string>
#include <string_view>

namespace nettest {

using namespace std::chrono_literals;

class raw_peer {
public:
    // Connects to host:port (IPv4 or IPv6 literal); ok() tells whether it worked.
    explicit raw_peer(int port, const std::string& host = "127.0.0.1");
    ~raw_peer();
    raw_peer(const raw_peer&) = delete;
    raw_peer& operator=(const raw_peer&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(std::string_view bytes);
    // One HTTP answer: the head and as many body bytes as its Content-Length names (none for an answer to
    // HEAD). Empty when it did not come within the time.
    std::string read_answer(std::chrono::milliseconds within = 5s, bool to_head = false);
    // Everything up to and including marker; empty when it did not come within the time.
    std::string read_until(std::string_view marker, std::chrono::milliseconds within = 5s);
    // True when the peer closed the connection (end of stream or reset) within the time; bytes that arrive
    // meanwhile are read and dropped.
    bool closed_within(std::chrono::milliseconds within);
    // Sends the upgrade request for path and reads the answer head.
    std::string upgrade(const std::string& path, std::chrono::milliseconds within = 5s);

private:
    // Reads more bytes into pending_; false on end of stream, error or time-out.
    bool fill(std::chrono::steady_clock::time_point until);

    int fd_ = -1;
    std::string pending_;
};

// The head's Content-Length, or -1.
long content_length(const std::string& head);

}  // namespace nettest
