#pragma once
// The Signal API port: a trading program that is not a MetaTrader terminal connects on 127.0.0.1, presents the
// token of a Signal API source and sends its orders as flat JSON messages, one per WebSocket message or as the body
// of a POST to "/signal" or "/v1/signal". The bridge's remote TLS port hands its "/signal" connections and its plain
// HTTP requests to the same callbacks.
//
// Threads: the callbacks run on an endpoint's server thread and only queue and wake the core thread; everything
// else (sessions, books, routing, answers) happens in api_server_poll on the core thread. Start and stop run on the
// main thread while the core thread does not run, or on the core thread itself.
#include <cstdint>
#include <functional>
#include <string>

namespace net {
struct http_request;
struct http_response;
}  // namespace net

namespace routing {

// Opens the port on 127.0.0.1; true when it is open afterwards (an open port stays as it is, whatever the number).
bool api_server_start(int port);
// Answers the posts still waiting with 503, closes the port and every Signal API session (of both ports), drops
// queued and held lines and the live books, and stops the book writer after it wrote what is queued.
void api_server_stop();
bool api_server_running();
// The port number last opened (the system's choice when 0 was asked).
int api_server_port();
// The core thread's turn: releases held lines, then handles everything queued since the last turn.
void api_server_poll();
// A Signal API source with at least one WebSocket client bound to it (by its raw identity hash).
bool signal_source_connected(long long source);
int api_server_sessions();
// Microseconds from a line's arrival to the start of its handling, -1 when unknown; for the event trail.
long long api_wait_us();

// Network callbacks (any endpoint's server thread).
bool api_accept(const net::http_request& request);
void api_conn_opened(long long conn, const std::string& peer);
void api_conn_message(long long conn, std::string&& text);
void api_conn_closed(long long conn);
void api_http(net::http_request&& request, std::function<void(net::http_response&&)> reply);

}  // namespace routing
