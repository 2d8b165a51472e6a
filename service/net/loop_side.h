#pragma once
// Internal to the net library: what the server thread of one endpoint keeps about its sockets: every live socket,
// the open WebSockets by id, the topic subscriptions, and the steps that open and close a connection. Everything
// here runs on the server thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "service/net/endpoint_impl.h"

namespace net {

// What the server keeps with each WebSocket connection.
struct per_socket {
    int64_t id = 0;
    bool binary = false;         // net::send writes binary frames
    bool slow_reported = false;  // the slow-reader line has been written
    std::string path;
    std::string peer;
    std::string tag;
};

// One accepted socket, from its first byte to its close; the socket work itself lives in connection.cpp.
class link : public std::enable_shared_from_this<link> {
public:
    virtual ~link() = default;
    // Queues one WebSocket message; dropped once a close was asked for.
    virtual void write(std::shared_ptr<const std::string> message, bool binary) = 0;
    // Bytes queued and not yet written to the socket.
    virtual std::size_t waiting() const = 0;
    // Starts the close handshake (code 1000) once every queued message is written.
    virtual void close_after_writes() = 0;
    // Closes the socket at once, no handshake; an open WebSocket runs its close steps before this returns.
    virtual void cut() = 0;

    per_socket data;
    std::set<std::string> topics;
};

class loop_side {
public:
    explicit loop_side(endpoint::impl& ep) : ep(ep) {}
    loop_side(const loop_side&) = delete;
    loop_side& operator=(const loop_side&) = delete;

    endpoint::impl& ep;
    // Closes the listening sockets; installed by the server thread.
    std::function<void()> close_listeners;

    // Every accepted socket is known from its start to its end, so that stop reaches plain HTTP sockets too.
    void adopt(const std::shared_ptr<link>& l);
    void forget(const link* l);

    // The WebSocket is open: in the map, in the registry, counted, then on_open.
    void opened(const std::shared_ptr<link>& l);
    // The WebSocket has ended: out of the map and the registry, uncounted, unsubscribed, then on_close.
    void closed(link& l);

    // The tasks other threads hand over.
    void send_op(int64_t id, std::string&& message);
    void close_op(int64_t id);
    void subscription_op(int64_t id, const std::string& topic, bool on);
    void publish_op(const std::string& topic, std::string&& message);
    void unsent_op(int64_t id, const std::function<void(std::size_t)>& answer);
    void stop_op();

    // Runs one of the caller's callbacks. An exception is logged with the endpoint's name and answered false; the
    // caller then closes the connection it was called for.
    template <typename F>
    bool guarded(const char* callback, F&& f) {
        try {
            f();
            return true;
        } catch (const std::exception& e) {
            callback_threw(callback, e.what());
        } catch (...) {
            callback_threw(callback, "unknown exception");
        }
        return false;
    }

private:
    void callback_threw(const char* callback, const char* what);
    // Queues the message unless the connection already has more than max_backpressure bytes waiting; then it is
    // cut and the message dropped (false).
    bool deliver(const std::shared_ptr<link>& l, const std::shared_ptr<const std::string>& m, bool binary, bool report);

    std::unordered_map<int64_t, std::shared_ptr<link>> conns_;
    std::unordered_map<const link*, std::weak_ptr<link>> live_;
    std::unordered_map<std::string, std::set<int64_t>> topics_;
};

}  // namespace net
