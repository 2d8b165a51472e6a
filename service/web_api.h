#pragma once
// The web frontend as the service entry and its console see it: start and stop, the live feed, the liability
// exclusion's hand-over, and the console's user commands. The module keeps its state process-wide (web_server.h).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace service {
class host;
struct feed_item;
}  // namespace service

namespace web {

struct options {
    std::string bind = "127.0.0.1";
    int32_t port = 8743;
    int32_t session_idle_min = 30;
};

// True when the frontend runs afterwards (also when it ran already); else false with the reason.
bool start(const options& o, service::host& h, std::string& error);
// Safe when it does not run and after a failed start.
void stop();
// One live-feed item to every open live-feed connection; nothing while stopped.
void publish(const service::feed_item& item);
// Set before start: while due, the API answers only the session routes and the exclusion; accepted is called once
// when an operator accepts it in the browser.
void set_disclaimer_due(bool due, void (*accepted)());
// (name, role name) in the store's order; empty before the first start.
std::vector<std::pair<std::string, std::string>> console_users();
// A new random password for an existing user, role kept: empty on success (password filled), else the reason.
std::string console_new_password(const std::string& name, std::string& password);

}  // namespace web
