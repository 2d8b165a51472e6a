#pragma once
// The program's one HTTP and WebSocket server. Every listening port (the web frontend, the MetaTrader copy port,
// the remote TLS port, the Signal API port) is one endpoint with a server thread of its own; every socket of the
// endpoint and every callback runs on that thread. Other threads reach it only by handing it small tasks (a send, a
// close, an answer), which run there in the order they were handed over; none of these calls waits for the network.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct ws_route {
    // "/*" matches every path; any other text matches that path alone.
    std::string path = "/*";
    // Texts that net::send writes to connections of this route go out as binary frames, else as text frames.
    bool binary = false;
    // Largest message taken from the peer; a longer one closes the connection and is never delivered.
    uint32_t max_payload = 65536;
};

struct http_request;

// Copied into the endpoint at start; the caller keeps its own.
struct endpoint_config {
    std::string name;                // at the head of the endpoint's log lines
    std::string bind = "127.0.0.1";  // empty: every interface, IPv6 and IPv4 alike
    // Port 0 asks the system for a free port; config() then reports the port that listens.
    int32_t port = 0;
    std::vector<int32_t> extra_ports;  // opened on the same address after the main port
    bool tls = false;                  // TLS 1.2 and newer from the two PEM files; no client certificates
    std::string cert_file;
    std::string key_file;
    std::vector<ws_route> ws_routes;       // matched in list order
    bool http = false;                     // plain requests of every path and method go to on_http
    uint32_t max_body = 65536;             // a longer request body is answered 413 without on_http
    // Empty: max_body for every request. Else asked once a request's header is whole (on the server thread, so it
    // must return quickly) with the request as far as it is known, its body still empty: the body limit of this
    // request; a longer body is read, dropped and answered 413.
    std::function<uint32_t(const http_request& head)> body_limit;
    uint32_t max_backpressure = 16777216;  // bytes waiting unsent on one WebSocket before it is cut off
    uint16_t idle_timeout = 120;           // seconds without anything received on a WebSocket; 0: none
};

struct http_request {
    std::string method;                          // upper case
    std::string path;                            // the target up to the first "?", not decoded
    std::string query;                           // after the first "?", not decoded
    std::map<std::string, std::string> headers;  // names in lower case; a repeated name keeps its last value
    std::string body;                            // empty for upgrade requests
    // IPv4 as a.b.c.d; IPv6 as eight groups of four lower-case hex digits, never shortened (an IPv4 peer of a
    // listener on every interface arrives IPv4-mapped in that form). No port.
    std::string peer;
};

struct http_response {
    int32_t status = 200;                                          // its status line is status_line(status)
    std::string content_type = "application/json; charset=utf-8";  // always written, also when empty
    std::vector<std::pair<std::string, std::string>> headers;      // after Content-Type, in this order
    std::string body;
};

// Answers one request: callable from any thread, at any later time while the endpoint object exists. The first
// call answers (always in a later turn of the server loop); later calls, calls after the peer left and calls after
// stop are dropped.
using responder = std::function<void(http_response&&)>;

struct conn_info {
    int64_t id = 0;  // unique in the process, never reused
    std::string peer;
    std::string path;  // the path the connection was opened on
    std::string tag;   // what on_upgrade wrote
};

// Run on the endpoint's server thread, one at a time; they must return quickly. An exception that escapes one is
// logged with the endpoint's name and closes the connection it was called for; the server goes on.
struct endpoint_handlers {
    // Empty: every upgrade is accepted with an empty tag. False: "403 Forbidden" with the body "refused".
    std::function<bool(const http_request& request, std::string& tag)> on_upgrade;
    // The connection is registered: net::send to its id works from here on, also inside the callback.
    std::function<void(const conn_info& info)> on_open;
    // A whole text or binary message.
    std::function<void(int64_t id, std::string&& message)> on_message;
    // For every way a connection ends, after it has left the registry.
    std::function<void(int64_t id)> on_close;
    // A whole plain request within max_body (needs http).
    std::function<void(http_request&& request, responder answer)> on_http;
};

class endpoint {
public:
    endpoint();
    ~endpoint();  // stops a running endpoint first
    endpoint(const endpoint&) = delete;
    endpoint& operator=(const endpoint&) = delete;

    // Stops a running endpoint, then listens with the new settings. True: every port listens and error is empty.
    // False: nothing listens, the server thread has ended and error says why.
    bool start(const endpoint_config& config, endpoint_handlers handlers, std::string& error);
    // Closes the listeners and every connection (each one's on_close runs) and joins the server thread. Safe when
    // idle and more than once; a stopped endpoint can be started again.
    void stop();
    bool running() const;
    int64_t connections() const;
    // The settings of the last start.
    const endpoint_config& config() const;
    // Sends the message as binary frames to every connection of this endpoint subscribed to the topic. False when
    // the endpoint does not run.
    bool publish(std::string topic, std::string message);

    struct impl;

private:
    std::shared_ptr<impl> p_;
};

// Hand a message to the connection's server thread, which writes it as one frame (binary or text by its route).
// False when the id is not registered or its endpoint does not run; true means handed over, not delivered.
bool send(int64_t id, std::string message);
// Closes with code 1000 after every message handed over before it has been written.
void close(int64_t id);
bool set_subscription(int64_t id, const std::string& topic, bool on);
bool subscribe(int64_t id, const std::string& topic);
bool unsubscribe(int64_t id, const std::string& topic);
// Asks the connection's server thread how many bytes wait unsent on it (everything handed over before this call and
// not yet written to the socket); the answer runs on that thread, so it must return quickly. False, and no answer,
// when the id is not registered; a connection that closes before the question reaches it never answers either.
bool unsent(int64_t id, std::function<void(std::size_t bytes)> answer);
// The peer address text of a registered connection, else empty.
std::string peer(int64_t id);

// The one sink of every endpoint's log lines (level 0 information, 2 errors); empty silences them.
void set_log(std::function<void(int level, const std::string& line)> sink);

// Whether the text names this machine: "localhost" (exactly), or a text that parses as a loopback address literal:
// IPv4 127.0.0.0/8, IPv6 ::1 in any spelling (also in brackets), or "::ffff:" followed by a dotted 127.x.x.x. A host
// name that merely begins with "127." is not loopback, nor are "0.0.0.0", "::" and the full-length IPv4-mapped text.
bool is_loopback(const std::string& address);

// "200 OK", "404 Not Found" …; unknown codes fall back to 200, 400 or 500 by their class.
const char* status_line(int code);

namespace detail {
// How long a peer may take for the TLS handshake, for sending a whole request and for its next request on a
// kept-alive connection, and for taking an answer; 30 s. Tests shorten it; the service never changes it.
void set_request_deadline_ms(int64_t ms);
int64_t request_deadline_ms();
}  // namespace detail

}  // namespace net
