#pragma once
// Inside the Signal API port: the session of one connection (or of one HTTP post) and what the server and the line
// protocol share. Not for use outside src/routing/signal_api/api_server.cpp and src/routing/signal_api/signal_lines.cpp, except by the
// Signal API fuzz target (src/routing/fuzz), which drives handle_line and handle_http without sockets.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class qv_log;

namespace net {
struct http_response;
}

namespace routing::api_detail {

struct session {
    // The connection id; 0 for the session of an HTTP post.
    long long id = 0;
    std::string peer;
    // Cleared when the connection closed; lines are sent only while it is set.
    std::atomic<bool> open{true};
    // The raw identity hash of the source the session is bound to; 0 while unbound.
    long long source = 0;
    // Set while the binding to `source` is counted in the source's connected sessions.
    bool counted = false;
    // The MetaTrader target the session is bound to; 0 while none.
    int target = 0;
    // The client's name from its hello, for logs.
    std::string client;
    // Set for the session of an HTTP post alone: every line sent to it lands here instead of the network.
    std::vector<std::string>* capture = nullptr;
};

// One queued HTTP post.
struct http_post {
    std::string body;
    std::string peer;
    long long arrival_us = 0;
    std::function<void(net::http_response&&)> reply;
};

// Core thread (line protocol).
void handle_line(session& s, const std::string& line);
void handle_http(http_post& post);
void ack(const session& s, long long id, bool ok, const std::string& code);
void send_line(const session& s, const std::string& line);

// Server side, used by the line protocol (core thread).
// Releases the session's counted binding to its source, once; the last one of a source raises event kind 1.
void unbind(session& s);
// Counts an open WebSocket session bound to its source; the first one raises event kind 0 with the source. A
// session whose connection closed already is not counted: nothing would release it.
void count_binding(session& s);
// Sets the load-test arrival stamp of the line now handled and the wait figure; 0 when unknown, and after it.
void begin_line(long long arrival_us);

// The one place [SIGNAL] lines are written: the text is formatted, then every control character in it (client
// texts may carry line breaks decoded from JSON escapes) is written as an escape, so one message writes one line.
// No log: nothing is written. A line below level 3 or with `show` also reaches the live view.
std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const std::shared_ptr<qv_log>& log, int level, const char* function, const std::string& line);
// The main log.
void say_main(int level, const char* function, const std::string& line);

// {"error":"..."} answers of the port.
net::http_response error_response(int status, const char* text);

}  // namespace routing::api_detail
