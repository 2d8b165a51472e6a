/*
 * Works out the state numbers of a source and a target, and combines them with the connector into
 * a tile kind and text. source_state and target_state read the globals, the performance filter,
 * the signal output and the IB facade; tile_of and the name functions work on their arguments
 * alone. A caller therefore gets both end states first and passes them to tile_of.
 */
#include "src/session/route_state.h"

#include <memory>
#include <vector>

#include "src/config/i18n.h"
#include "src/dbinterface/zorbex_route.h"
#include "src/globals/zorb_globals.h"
#include "src/ib/ib_api.h"
#include "src/mtinstance_map/zorb_metatrader_map.h"
#include "src/routing/perf/perf_filter.h"
#include "src/routing/perf/perf_rule.h"
#include "src/routing/signal_feed/publisher/signal_output.h"
#include "src/session/app.h"

namespace core::route_state {

namespace {

// The TARGET_STATE answer that counts as synced. It belongs to the facade's scale, not to the
// states returned here, where 3 is a blocked source.
constexpr int target_synced = 3;

}  // namespace

int source_state(long long source_id) {
    zorb_globals* g = vlx_app::globals();
    const auto sources = g ? std::dynamic_pointer_cast<zorb_metatrader_map>(g->registry()) : nullptr;
    if (!sources) return 0;
    std::vector<zorb_metatrader_map::source_ptr> all;
    sources->export_elements_const(all);
    zorb_metatrader_map::source_ptr found;
    for (const auto& s : all)
        if (s && s->mtinstance_hash_signed() == source_id) {
            found = s;
            break;
        }
    if (!found || !found->active()) return 0;
    int verdict = 0;
    std::string reason;
    bool has_rule = false, manual = false;
    routing::perf_filter_status(source_id, verdict, reason, has_rule, manual);
    // A hand block always holds; a rule's verdict only while the house switch has the filter on.
    const bool blocked = verdict == routing::perf::blocked && (manual || routing::perf_filter_house_enabled());
    // Running adds 1 to the base: an open source gives 1 or 2, a blocked one 3 or 4.
    return (blocked ? 3 : 1) + (found->running() ? 1 : 0);
}

bool source_is_connected(int state) { return state == 2 || state == 4; }
bool source_is_blocked(int state) { return state == 3 || state == 4; }

int target_state(int target_id) {
    zorb_globals* g = vlx_app::globals();
    const auto target = g ? g->target(target_id) : nullptr;
    if (!target || !target->enabled.load()) return 0;
    // A client group is judged by its receivers alone, so it can be connected while there is no IB
    // facade.
    if (target->kind == zorbex_target::client_group) return routing::signal_output::clients(target_id) >= 1 ? 2 : 1;
    const std::shared_ptr<ib_api> facade = vlx_app::facade();
    if (!facade) return 1;
    return facade->TARGET_STATE(target_id) == target_synced ? 2 : 1;
}

bool target_is_connected(int state) { return state == 2; }

tile_result tile_of(const zorbex_route* route, int s, int t) {
    const auto make = [](tile kind, const char* text) { return tile_result{kind, text ? i18n::tr(text) : ""}; };
    if (!route) return make(tile_none, nullptr);
    if (s == 0) return make(tile_off, i18n::mark("SOURCE INACTIVE"));
    if (!route->enabled) return make(tile_off, i18n::mark("CONNECTOR DISABLED"));
    // This test has to precede the connection tests: with s = 4 and t = 2 the code below would
    // otherwise report the source as not connected.
    if (source_is_blocked(s)) return make(tile_on, i18n::mark("SOURCE BLOCKED - no new entries"));
    if (s == 2 && t == 2) return make(tile_live, nullptr);
    // A switched-off target (t = 0) ends up here as well, just like one that is on but not
    // connected (t = 1).
    if (s == 2) return make(tile_on, i18n::mark("TARGET NOT CONNECTED"));
    if (t == 2) return make(tile_on, i18n::mark("SOURCE NOT CONNECTED"));
    return make(tile_on, i18n::mark("BOTH ENDS OFFLINE"));
}

const char* tile_name(int kind) {
    static const char* const names[] = {"off", "on", "live"};
    return kind >= 1 && kind <= 3 ? names[kind - 1] : "none";
}

const char* end_state_name(int state) {
    static const char* const names[] = {"active", "connected", "blocked", "blocked_connected"};
    return state >= 1 && state <= 4 ? names[state - 1] : "inactive";
}

}  // namespace core::route_state
