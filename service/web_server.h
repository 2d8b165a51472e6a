#pragma once
// The web frontend's module state and what its parts share: the route table (web_routes.cpp), the file branches
// (web_files.cpp), the live feed and the workers (web_server.cpp) and the audit log (web_audit.cpp). Process-wide,
// one instance.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "service/net/endpoint.h"
#include "service/web_auth.h"

namespace service {
class host;
struct feed_item;
}  // namespace service

namespace web {

struct module_state {
    web::auth auth;
    std::atomic<service::host*> host{nullptr};
    std::atomic<bool> running{false};
    // Written by start before any thread of the frontend runs.
    bool tls = false;
    std::string web_root;
    bool loopback_bind = true;
    std::atomic<bool> disclaimer_due{false};
    std::atomic<void (*)()> on_disclaimer_accepted{nullptr};
};

module_state& state();

// One request, on a worker thread. May throw: the worker answers 500.
net::http_response handle(const net::http_request& request);
// The help branch (path under "/help/", GET) and the static branch (any other path outside "/api/").
net::http_response help_file(const net::http_request& request);
net::http_response static_file(const net::http_request& request);

// One line of web_audit.log; never throws. Nothing before the first start. The user, address and action are cut
// with audit_clip; a result that carries a client's text cuts that text itself.
void audit(const std::string& user, const std::string& address, const std::string& action, const std::string& result);
// A client's text as an audit line keeps it: at most 200 bytes, a longer one cut and ending in "...".
std::string audit_clip(const std::string& text);
void set_audit_file(const std::string& path);
// Whether the file is web_audit.log or its older copy (a log only an operator reads).
bool is_audit_file(const std::string& path);
// The lines of web_audit.log, newest first, at most `max`.
std::vector<std::string> audit_lines(size_t max);

// One live-feed item as JSON.
std::string feed_json(const service::feed_item& item);

// Whether the Host header names this machine (localhost, 127.x or [::1], port optional): on a loopback bind an API
// request or feed upgrade must come through such a name, so that a page of another site whose name resolves to
// 127.0.0.1 cannot pass the origin test.
bool local_host_header(const net::http_request& request);

}  // namespace web
