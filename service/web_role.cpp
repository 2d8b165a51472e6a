// The role texts of the web users, as they stand in web_users.json and travel in the web answers.
#include "service/web_auth.h"

namespace web {

const char* role_name(role r) {
    switch (r) {
        case role::viewer: return "viewer";
        case role::operator_: return "operator";
        default: return "none";
    }
}

role role_from(const std::string& text) {
    if (text == "viewer") return role::viewer;
    if (text == "operator") return role::operator_;
    return role::none;
}

}  // namespace web
