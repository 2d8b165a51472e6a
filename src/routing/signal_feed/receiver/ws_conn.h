#pragma once
// One TLS WebSocket connection from a receiver to a sender's "/copier" route. The sender's certificate is
// self-signed, so trust comes from the access key: the leaf is accepted exactly when the SHA-256 of its public key
// equals the key's pin, and the handshake fails before any upgrade (and before the Hello, which carries the secret)
// otherwise. Certificate verification itself stays on. One thread uses a connection at a time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "src/routing/signal_feed/access_key.h"

namespace routing::signal_input {

class ws_conn {
public:
    // The largest message taken: room for the largest symbol-table answer; a larger one ends the connection.
    static constexpr std::size_t max_message = 16u * 1024u * 1024u;

    ws_conn();
    ~ws_conn();  // closes
    ws_conn(const ws_conn&) = delete;
    ws_conn& operator=(const ws_conn&) = delete;

    // Connects "wss://host:port/copier" (a host holding ':' in brackets); one deadline covers the TCP connect, the
    // TLS handshake and the upgrade. A set stop flag aborts at once. False: `error` says why.
    bool open(const access_key::key& key, int timeout_ms, std::string& error, const std::atomic<bool>* stop);
    // One binary message; false when it could not be written.
    bool send(const std::string& bytes);
    // 0: a message is in `message`; 1: nothing within the time; 2: the connection is closed or failed (also after
    // the idle limit passed without a pong from the sender).
    int receive(std::string& message, int timeout_ms);
    // A close frame when the connection is up, then the socket goes.
    void close();

    // The URL the key names (for tests and messages).
    static std::string url_of(const access_key::key& key);

    // The time without any traffic after which a connection counts as dead (keep-alive pings go out at half of it).
    static void set_idle_limit(std::chrono::milliseconds limit);

private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// The identity text of a pin that does not match.
extern const char* const k_identity_mismatch;

}  // namespace routing::signal_input
