#pragma once
// Internal to the net library: the texts of a plain HTTP exchange that need no HTTP library: the request target
// split into path and query, the WebSocket route a path takes, and the head of an answer.
#include <string>
#include <string_view>
#include <vector>

#include "service/net/endpoint.h"

namespace net {

// The path is the target up to the first "?", the query what follows it (empty without one); neither is decoded.
void split_target(std::string_view target, std::string& path, std::string& query);
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// The first route whose pattern takes the path ("/*" takes every path), else null.
const ws_route* find_route(const std::vector<ws_route>& routes, std::string_view path);
// Status line, "Content-Type" (also when empty), the caller's headers in order, "Content-Length" of the body and
// the blank line. Nothing else: no "Date", no server mark.
std::string answer_head(const http_response& r);

// An upgrade that on_upgrade refused.
inline constexpr std::string_view k_refused_upgrade = "HTTP/1.1 403 Forbidden\r\nContent-Length: 7\r\n\r\nrefused";
// A plain request to an endpoint that does not answer them.
inline constexpr std::string_view k_not_served = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// A request the parser could not read; the connection is closed after it.
inline constexpr std::string_view k_malformed =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

}  // namespace net
