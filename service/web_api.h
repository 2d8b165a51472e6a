#pragma once
// What the service entry and its console need of the web frontend. This build has no web frontend: `built` answers
// false, `start` refuses with a reason, the frontend has no users and gives no passwords.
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

bool built();
bool start(const options& o, service::host& h, std::string& error);
void stop();
void publish(const service::feed_item& item);
void set_disclaimer_due(bool due, void (*accepted)());
std::vector<std::pair<std::string, std::string>> console_users();
std::string console_new_password(const std::string& name, std::string& password);

}  // namespace web
