// The web areas in the order the dispatcher asks them, and the records of the areas whose pages are not built
// yet. An area's issue plugs in by giving its accessor a file of its own (service/web_area_<name>.cpp, say) that
// returns its record with its functions, and removing the accessor's record from the pending list below; the
// order stays in all_areas.
#include "service/web_views.h"

namespace web::views {

namespace {

// Names no page or action of their own yet: the dispatcher passes over them.
const area& pending(const char* name) {
    // One record per name, made on first use.
    static const area records[] = {};
    for (const area& a : records)
        if (std::string_view(a.name) == name) return a;
    static const area none{};
    return none;
}

}  // namespace


const area* all_areas() {
    static const area list[] = {area_setup(),   area_mapping(), area_settings(), area_trading(),
                                area_diagnosis(), area_clients(), area_reports(),  area_shell(),
                                area_components(), area{}};
    return list;
}

}  // namespace web::views
