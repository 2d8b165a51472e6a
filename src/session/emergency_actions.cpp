/*
 * Counts what an emergency stop would touch, carries the stop out and restarts the error counts,
 * each as one piece of work given to on_core(). The stop goes on past a step that fails or has
 * nothing to work on: a connector that cannot be stored is counted and the next one follows, and
 * without globals the broker side is still asked to cancel and close. What was not achieved comes
 * back as counters in stop_result.
 */
#include "src/session/emergency_actions.h"

#include <chrono>
#include <memory>
#include <vector>

#include "src/config/_config_json.h"
#include "src/core/core_events.h"
#include "src/core/main_log.h"
#include "src/core/target_log.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/run/send_service.h"
#include "src/session/app.h"
#include "src/session/config_store.h"
#include "src/session/on_core.h"

namespace core::actions {

stop_preview emergency_stop_preview() {
    return on_core([] {
        stop_preview p;
        zorb_globals* g = vlx_app::globals();
        // Without globals the preview is all zeros.
        if (!g) return p;
        for (const zorbex_route& r : g->routes())
            if (r.enabled) ++p.routes_on;
        const std::shared_ptr<ib_api> ib = vlx_app::facade();
        for (const auto& t : g->targets()) {
            // Skipped before anything is counted, so targets_off and mt_targets are both parts of
            // targets. One target can be in both: an enabled MetaTrader target with an unverified
            // login raises all three.
            if (!t || t->kind == zorbex_target::client_group) continue;
            ++p.targets;
            // The stop's closes pass the facade's gate: a login not verified as its master account is not touched.
            const int id = t->target_id;
            // Without a facade every counted target is off, and targets_off equals targets.
            if (!ib || ib->TARGET_STATE(id) != 3 || !ib->target_verified(id)) ++p.targets_off;
            if (t->kind == zorbex_target::mt_target && t->enabled.load()) ++p.mt_targets;
        }
        return p;
    });
}

stop_result emergency_stop(int wait_ms) {
    return on_core([&] {
        stop_result o;
        zorbex_log::printa(core::main_log(), 1, "emergency_stop", true, "[EMERGENCY STOP] requested by the user");
        zorb_globals* g = vlx_app::globals();
        if (g) {
            // Its own copy: a connector stored by another frontend meanwhile is not lost.
            const auto snapshot = g->routes();
            const std::vector<zorbex_route> routes(snapshot.begin(), snapshot.end());
            for (zorbex_route r : routes) {
                // Connectors already off are neither stored again nor counted, so routes_disabled
                // and route_failures together give the number that were on in the copy. With five
                // connectors, three of them on and one failing to store, the result is 2 and 1.
                if (!r.enabled) continue;
                r.enabled = false;
                if (g->save_route(r)) {
                    ++o.routes_disabled;
                } else {
                    ++o.route_failures;
                    routing::log_target_v(r.target_id, 1, "emergency_stop",
                                          "[EMERGENCY STOP] connector %lld->%d could NOT be disabled - it may still "
                                          "copy",
                                          static_cast<long long>(r.source_uid), r.target_id);
                }
            }
        }
        zorbex_log::printa(core::main_log(), 3, "emergency_stop", true, "[EMERGENCY STOP] %d connector(s) disabled",
                           o.routes_disabled);
        // Entries a target that could not trade still holds would leave when it can again: they go now.
        if (const int dropped = routing::send_service::get().drop_queued_openings(); dropped > 0)
            zorbex_log::printa(core::main_log(), 2, "emergency_stop", true,
                               "[EMERGENCY STOP] %d queued entry command(s) dropped unsent", dropped);
        // The scan mode is set through the map type, not through the registry's general interface;
        // a registry of another type, or none, is passed over and the stop goes on.
        if (g)
            if (auto sources = std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()))
                sources->setScanMode(0, 0);
        // Comes last, when the connectors are off and the queued entries are dropped, so that
        // these do not open anew what is being closed. The facade fills the three counters through
        // the pointers; without a facade they keep 0, which then only says that no target was
        // asked.
        if (const std::shared_ptr<ib_api> ib = vlx_app::facade())
            ib->CANCEL_AND_CLOSE_ALL_TARGETS(wait_ms, &o.targets_failed, &o.positions_left, &o.orders_left);
        return o;
    });
}

void clear_error_counts() {
    on_core([] {
        if (const std::shared_ptr<ib_api> ib = vlx_app::facade()) ib->clear_error_counts();
        // The overview's diagnosis counts from now (stored only when a configuration is open).
        if (const auto config = vlx_app::get_config_handler(); config && config->local())
            store_int64("/Overview/why_since_ms",
                        std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count(),
                        "clear_error_counts");
        // Sent whether or not the two steps above had anything to work on.
        core::notify(5, 0, 0);
    });
}

}  // namespace core::actions
