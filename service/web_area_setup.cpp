// The setup area: sources, targets, connectors and the routing matrix. Its actions are in
// web_area_setup_actions.cpp; its pages are not served yet.
#include "service/web_area_setup_actions.h"
#include "service/web_views.h"

namespace web::views {

const area& area_setup() {
    static const area record{"setup", nullptr, setup_act, setup_needs_password, nullptr};
    return record;
}

}  // namespace web::views
