#include "service/web_api.h"

namespace web {

bool built() { return false; }

bool start(const options&, service::host&, std::string& error) {
    error = "this build has no web frontend";
    return false;
}

void stop() {}
void publish(const service::feed_item&) {}
void set_disclaimer_due(bool, void (*)()) {}

std::vector<std::pair<std::string, std::string>> console_users() { return {}; }

std::string console_new_password(const std::string& name, std::string& password) {
    password.clear();
    return "there is no user " + name;
}

}  // namespace web

namespace net {

bool is_loopback(const std::string& a) {
    return a == "::1" || a == "localhost" || a.rfind("127.", 0) == 0 || a.rfind("::ffff:127.", 0) == 0 ||
           a == "0:0:0:0:0:0:0:1" || a == "0000:0000:0000:0000:0000:0000:0000:0001";
}

}  // namespace net
