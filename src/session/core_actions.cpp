#include "src/session/core_actions.h"

#include <utility>
#include <vector>

#include "src/session/app.h"
#include "src/core/core_thread.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"

namespace core::actions {

// This build has no IB target facade: no target is connected, so none can be reached to cancel or close.

emergency_preview emergency_stop_preview() {
    emergency_preview p;
    run_sync([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        for (const zorbex_route& r : g->routes())
            if (r.enabled) ++p.routes_on;
        p.targets = static_cast<int>(g->targets().size());
        p.not_connected = p.targets;
    });
    return p;
}

emergency_outcome emergency_stop(int wait_ms) {
    emergency_outcome o;
    run_sync([&] {
        zorbex_log::printa(vlx_app::main(), 3, "emergency_stop", false, "[EMERGENCY STOP] requested by the user");
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        std::vector<std::pair<long long, int>> were_on;
        for (const zorbex_route& r : g->routes()) {
            if (!r.enabled) continue;
            were_on.emplace_back(r.source_uid, r.target_id);
            zorbex_route off = r;
            off.enabled = false;
            if (!g->save_route(off)) ++o.not_saved;
        }
        // Counted from the published list: a connector whose store failed is still off for this session.
        for (const auto& [source, target] : were_on) {
            auto now = g->route(source, target);
            if (!now || !now->enabled) ++o.switched_off;
        }
        o.not_reached = static_cast<int>(g->targets().size());
    });
    return o;
}

}  // namespace core::actions
