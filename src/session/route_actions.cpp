/*
 * Switches connectors of the routing matrix on or off and stores them, in each case through the
 * save_route of the globals and inside on_core. Without globals the operations answer false or 0.
 * The two switching functions log their outcome, while save_route hands the caller's record
 * straight on and logs nothing itself.
 */
#include "src/session/route_actions.h"

#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/session/app.h"
#include "src/session/on_core.h"

namespace core::actions {

bool set_route_enabled(int64_t source_key, int target_id, bool enabled) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        const auto found = g ? g->route(source_key, target_id) : nullptr;
        if (!found) return false;
        if (found->enabled == enabled) return true;
        // The change is made on a copy, so the record found above stays as it is until save_route
        // takes the new one.
        zorbex_route changed = *found;
        changed.enabled = enabled;
        const bool stored = g->save_route(changed);
        if (stored)
            routing::log_target_v(target_id, 3, "set_route_enabled", "Connector %lld->%d %s",
                                  static_cast<long long>(source_key), target_id, enabled ? "ENABLED" : "DISABLED");
        else
            routing::log_target_v(target_id, 1, "set_route_enabled", "Connector %lld->%d could NOT be switched %s",
                                  static_cast<long long>(source_key), target_id, enabled ? "on" : "off");
        return stored;
    });
}

bool save_route(const zorbex_route& route) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        return g && g->save_route(route);
    });
}

int set_all_routes_enabled(bool enabled) {
    return on_core([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return 0;
        int switched = 0;
        for (zorbex_route r : g->routes()) {
            if (r.enabled == enabled) continue;
            r.enabled = enabled;
            // Failed stores are not counted. Of 5 connectors with 2 already on, enabling all tries
            // 3; if one store fails, the answer is 2.
            if (g->save_route(r)) ++switched;
        }
        zorbex_log::printa(core::main_log(), 3, "set_all_routes_enabled", true, "%d connector(s) %s", switched,
                           enabled ? "activated" : "DEACTIVATED");
        return switched;
    });
}

}  // namespace core::actions
