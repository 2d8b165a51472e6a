#include "src/routing/planner/routes_for_symbol.h"

#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/loadtest/loadtest_switches.h"
#include "src/routing/planner/route_filter.h"
#include "src/routing/planner/target_in.h"

namespace routing {

namespace {

struct tally {
    int used = 0;
    int disabled = 0;
    int unavailable = 0;
    int filtered = 0;
    int excluded_real = 0;
    int groups = 0;
    qv_mfc_str details;
};

void report(const std::shared_ptr<qv_log>& log, const qv_mfc_str& symbol, const tally& t) {
    if (!log) return;
    const char* fn = "routes_for_symbol";
    if (t.excluded_real > 0)
        zorbex_log::printa(log, 0, fn, false,
                           "%s: TEST MODE - %d real target(s) excluded, %d simulated route(s) used. Nothing was sent "
                           "to a broker.",
                           symbol, t.excluded_real, t.used);
    const int not_used = t.disabled + t.unavailable + t.filtered;
    if (not_used > 0)
        zorbex_log::printa(log, 2, fn, false,
                           "%s: %d route(s) used, %d NOT: %d connector disabled, %d target unavailable, %d symbol "
                           "filtered -%s",
                           symbol, t.used, not_used, t.disabled, t.unavailable, t.filtered, t.details);
    if (t.used == 0 && t.groups > 0)
        zorbex_log::printa(log, 5, fn, false, "%s: no broker route - sent to %d Client Mode group(s) only", symbol,
                           t.groups);
    else if (t.used == 0)
        zorbex_log::printa(log, 1, fn, false,
                           "%s: NO route to any target - this order is copied NOWHERE. Check the routing matrix "
                           "(connector enabled?) and the symbol filter.",
                           symbol);
}

}  // namespace

int routes_for_symbol(const zorb_globals& globals, int64_t source_uid, const std::shared_ptr<qv_log>& log,
                      std::vector<zorbex_route>& out, const qv_mfc_str& symbol) {
    const bool only_simulated = test_exclude_real();
    tally t;
    {
        const auto connectors = globals.routes();
        // One take of the target list for every connector: asked per connector, each took the list's lock.
        target_finder targets(globals.targets());
        // Room for every connector at once: a route holds several texts, and each growth copied them all again.
        out.reserve(out.size() + connectors.size());
        for (const zorbex_route& c : connectors) {
            if (c.source_uid != source_uid) continue;
            const auto* found = targets.find(c.target_id);
            const zorbex_target* target = found ? found->get() : nullptr;
            if (target && target->kind == zorbex_target::client_group) {
                if (c.enabled && target->enabled) ++t.groups;
                continue;
            }
            if (!c.enabled) {
                t.details.AppendFormatV(" [t%d:connector disabled]", c.target_id);
                ++t.disabled;
                continue;
            }
            if (!target || !target->enabled) {
                t.details.AppendFormatV(" [t%d:%s]", c.target_id, target ? "target deactivated" : "no such target");
                ++t.unavailable;
                continue;
            }
            if (only_simulated && !target->simulated) {
                ++t.excluded_real;
                continue;
            }
            if (route_filter::carries(c.list_mode, c.symbol_list.str(), c.symbol_blacklist.str(), symbol.str())) {
                out.push_back(c);
                ++t.used;
            } else {
                t.details.AppendFormatV(" [t%d:symbol filter mode=%d white='%s' black='%s']", c.target_id, c.list_mode,
                                        c.symbol_list.c_str(), c.symbol_blacklist.c_str());
                ++t.filtered;
            }
        }
    }
    report(log, symbol, t);
    return t.used;
}

}  // namespace routing
