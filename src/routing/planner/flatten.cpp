#include "src/routing/planner/flatten.h"

#include <cstdlib>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/config/_config_json.h"
#include "src/core/order_target.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/target_access.h"

namespace routing {

namespace {

// This source's working protective orders at the target on the contract, in the order the target answered.
std::vector<int64_t> protective_orders(int target_id, int64_t source, int64_t conid) {
    std::vector<zorbex::order_event> orders;
    target_open_orders(target_id, orders);
    std::vector<int64_t> uids;
    for (const auto& o : orders)
        if (o.con_id == conid && o.origin.source_id == source &&
            (o.origin.role == "stoploss" || o.origin.role == "takeprofit"))
            uids.push_back(o.uid);
    return uids;
}

}  // namespace

bool flatten_on_source_flat(const zorb_globals& globals, const routed_source& source, int target_id) {
    if (const auto t = globals.target(target_id); t && t->flatten_on_flat >= 0) return t->flatten_on_flat != 0;
    const auto config = source.configuration();
    if (!config || !config->local()) return false;
    return config->local()->get_bool("/Routing/flatten_on_flat", false);
}

void plan_flatten_routes(const zorb_globals& globals, const routed_source& source, uint64_t key,
                         const std::vector<route>& routes, const state_view& view, bool per_target, const char* reason,
                         std::vector<command>& out) {
    if (!reason) reason = "flatten";
    const auto raw = static_cast<int64_t>(source.mtinstance_hash());
    const qv_mfc_str fingerprint = source.fingerprint_short();
    for (const route& r : routes) {
        if (r.target_id <= 0 || r.conid == 0) continue;
        if (per_target && !flatten_on_source_flat(globals, source, r.target_id)) continue;
        const int net = view.net_filled_by_source(r.target_id, raw, r.conid);
        const std::vector<int64_t> uids = protective_orders(r.target_id, raw, r.conid);
        const char* action = net != 0       ? "withdrawing our orders and closing the rest"
                             : uids.empty() ? "nothing to do"
                                            : "withdrawing our orphaned orders";
        const auto tag = globals.target_tag(r.target_id);
        zorbex_log::printa(source.logger(), 3, "plan_flatten_routes", false,
                           "[FLATTEN] %s target=%s conid=%lld (%s): MetaTrader is flat here, this source has %d on "
                           "this contract and %d working protective order(s) -> %s",
                           fingerprint, tag, static_cast<long long>(r.conid), reason, net,
                           static_cast<int>(uids.size()), action);
        for (int64_t uid : uids) {
            int rc = -12;
            {
                core::order_target_scope scope(r.target_id);
                if (zorbex::target_manager* tm = target_manager()) rc = tm->cancel_order(r.target_id, uid);
            }
            zorbex_log::printa(source.logger(), 3, "plan_flatten_routes", false,
                               "[FLATTEN] %s target=%s: withdrawing orphaned protective order uid=%lld -> rc=%d",
                               fingerprint, tag, static_cast<long long>(uid), rc);
        }
        if (net == 0) continue;
        command c;
        c.kind = command_kind::place;
        c.key = order_key{r.target_id, ticket_id{key, order_role::exit}};
        c.order_type = otype::mkt;
        c.symbol = r.symbol;
        c.qty = std::abs(net);
        c.is_buy = net < 0;
        c.transmit = true;
        c.close_lookup = true;
        c.lookup_source = raw;
        c.lookup_conid = r.conid;
        c.why = reason;
        out.push_back(std::move(c));
    }
}

void plan_flatten_on_flat(const zorb_globals& globals, const routed_source& source, const mt_event& e,
                          const std::vector<route>& routes, const state_view& view, std::vector<command>& out) {
    plan_flatten_routes(globals, source, position_key(e), routes, view, true,
                        "flatten: MetaTrader is flat on this symbol", out);
}

}  // namespace routing
