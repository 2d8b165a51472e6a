// The shell area: the frame's pages. Its actions are the route table's own; it only says which of them need the
// operator's password.
#include <string>

#include "service/web_pages.h"
#include "service/web_views.h"

namespace web::views {

namespace {

int no_action(const std::string&, const rapidjson::Value&, std::string&, std::string&) { return -1; }

bool shell_needs_password(const std::string& name) {
    return name == "users" || name == "users_role" || name == "web_session" || name == "users_delete";
}

}  // namespace

const area& area_shell() {
    static const area record{"shell", pages::shell_page, no_action, shell_needs_password, nullptr};
    return record;
}

}  // namespace web::views
