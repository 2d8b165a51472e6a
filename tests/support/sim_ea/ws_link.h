#pragma once
// The simulated EA's WebSocket client: a plain link to the copier's local copy port or a TLS link to its remote
// port. It never sends an Origin header (a browser's request is refused by the copier). A TLS link trusts the
// server's certificate only when its SHA-256 fingerprint equals the pin: certificate checks stay on, the pin is
// the trust anchor, and a link without a pin or with a wrong one fails.
//
// One thread of its own runs the socket; texts that arrive are handed to the text handler on that thread, and
// the close handler runs once when the link ends, whichever side ended it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim_ea {

struct address {
    bool tls = false;
    std::string host = "127.0.0.1";
    uint16_t port = 0;
    std::string path = "/";
    // TLS only: the SHA-256 fingerprint of the server's certificate in hex, with or without ":" between bytes.
    std::string pin;

    // "ws://host:port/path" or "wss://host:port/path" (the path defaults to "/"); false with a reason otherwise.
    static bool parse(const std::string& url, address& out, std::string& error);
    std::string url() const;
};

class ws_link {
public:
    using text_handler = std::function<void(const std::string& payload)>;
    using close_handler = std::function<void(const std::string& reason)>;

    ws_link(text_handler on_text, close_handler on_close);
    ~ws_link();
    ws_link(const ws_link&) = delete;
    ws_link& operator=(const ws_link&) = delete;

    // Connects and completes the handshakes within the time; false with a reason otherwise. Once per object.
    bool open(const address& where, std::chrono::milliseconds timeout, std::string& error);
    // Writes one message as a binary or a text frame and waits until it is written; false when the link is gone.
    // Not on the link's own thread (a text handler): that would wait for itself; use post there.
    bool send(const std::string& payload, bool binary);
    // Queues one message behind those already queued, without waiting; for the text handler's answers.
    void post(const std::string& payload, bool binary);
    // Starts a normal close without waiting; for the text handler.
    void begin_close();
    // Ends the link with a normal close and waits (at most a few seconds) until it has ended.
    void close();
    bool is_open() const;

private:
    struct impl;
    std::unique_ptr<impl> impl_;
};

}  // namespace sim_ea
