/*
 * Collects the figures for the emergency question and carries out the stop, each as one run_sync
 * job that fills a result returned to the caller. The stop has a fixed order: save the enabled
 * connectors as off, count how many are off now, then have the IB facade cancel and close on the
 * targets. Switching the connectors off has to come before the closing, so that they do not go on
 * copying into positions being closed. Without globals the results stay at zero.
 */
#include "src/session/core_actions.h"

#include <utility>
#include <vector>

#include "src/core/core_thread.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/session/app.h"

namespace core::actions {

emergency_preview emergency_stop_preview() {
    emergency_preview p;
    run_sync([&] {
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        for (const zorbex_route& r : g->routes())
            if (r.enabled) ++p.routes_on;
        p.targets = static_cast<int>(g->targets().size());
        // What the stop cannot touch: every target that is not synced with its login checked.
        // Every source stops taking orders from its expert advisor as well.
        if (auto sources = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry())) sources->setScanMode(0, 0);
        vlx_app* app = vlx_app::instance();
        const std::shared_ptr<ib_api> ib = app ? app->ib : nullptr;
        // A null entry counts as not connected, and without the facade so does every target, which
        // makes the figure equal to p.targets.
        for (const auto& t : g->targets())
            if (!t || !ib || ib->TARGET_STATE(t->target_id) != 3 || !ib->target_verified(t->target_id))
                ++p.not_connected;
    });
    return p;
}

emergency_outcome emergency_stop(int wait_ms) {
    emergency_outcome o;
    run_sync([&] {
        zorbex_log::printa(vlx_app::main(), 3, "emergency_stop", false, "[EMERGENCY STOP] requested by the user");
        zorb_globals* g = vlx_app::globals();
        if (!g) return;
        // Remembers the connectors that were on before any save, including those whose save fails.
        // With three on and one save failing, the result can be switched_off 3 and not_saved 1.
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
            // A connector no longer in the list counts as switched off as well.
            auto now = g->route(source, target);
            if (!now || !now->enabled) ++o.switched_off;
        }
        vlx_app* app = vlx_app::instance();
        const std::shared_ptr<ib_api> ib = app ? app->ib : nullptr;
        // Nothing can be cancelled or closed without the facade, so all targets are reported as
        // not reached; the connectors switched off above stay off.
        if (!ib) {
            o.not_reached = static_cast<int>(g->targets().size());
            return;
        }
        int failed = 0;
        ib->CANCEL_AND_CLOSE_ALL_TARGETS(wait_ms, &failed);
        o.not_reached = failed;
    });
    return o;
}

}  // namespace core::actions
