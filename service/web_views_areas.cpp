// The web areas in the order the dispatcher asks them. Each area's accessor lives in its own file
// (service/web_area_<name>.cpp) and returns its record with its functions.
#include "service/web_views.h"

namespace web::views {

const area* all_areas() {
    static const area list[] = {area_setup(),     area_mapping(), area_settings(), area_trading(),
                                area_diagnosis(), area_clients(), area_reports(),  area_shell(),
                                area_components(), area{}};
    return list;
}

}  // namespace web::views
