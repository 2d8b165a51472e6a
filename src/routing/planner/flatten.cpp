#include "src/routing/planner/flatten.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "LibIBKR/ib_copier_core/target_manager.h"
#include "src/config/_config_json.h"
#include "src/core/order_target.h"
#include "src/core/zorbex_log.h"
#include "src/globals/zorb_globals.h"
#include "src/routing/links/routed_source.h"
#include "src/routing/links/target_access.h"
#include "src/routing/planner/plan_commands.h"
#include "src/routing/planner/route_builder.h"
#include "src/routing/planner/target_in.h"

namespace routing {

namespace {

// This source's working protective orders at the target on the contract that protect nothing any more, in the order
// the target answered. A leg whose own entry copy still works (a resting pending copy's bracket) guards what that
// entry will fill and is kept; the cancel of such an entry withdraws its legs with it.
std::vector<int64_t> orphaned_protective_orders(int target_id, int64_t source, int64_t conid, const state_view& view) {
    std::vector<zorbex::order_event> orders;
    target_open_orders(target_id, orders);
    std::vector<int64_t> uids;
    for (const auto& o : orders)
        if (o.con_id == conid && o.origin.source_id == source &&
            (o.origin.role == "stoploss" || o.origin.role == "takeprofit") &&
            !view.is_live({target_id, {static_cast<uint64_t>(o.origin.ticket), order_role::entry}}))
            uids.push_back(o.uid);
    return uids;
}

// Whether out plans a place under the key already.
bool planned(const std::vector<command>& out, const order_key& key) {
    return std::any_of(out.begin(), out.end(),
                       [&](const command& c) { return c.kind == command_kind::place && c.key == key; });
}

command market_close(const route& r, const order_key& key, int net, const char* reason) {
    command c;
    c.kind = command_kind::place;
    c.key = key;
    c.order_type = otype::mkt;
    c.symbol = r.symbol;
    c.qty = std::abs(net);
    c.is_buy = net < 0;
    c.transmit = true;
    c.close_lookup = true;
    c.why = reason;
    return c;
}

// The source's own setting, for a target without one.
bool source_flattens(const routed_source& source) {
    const auto config = source.configuration();
    if (!config || !config->local()) return false;
    return config->local()->get_bool("/Routing/flatten_on_flat", false);
}

// flatten_on_source_flat for every route of one call: the target list is taken once and the source's configuration
// read at most once (asked per target, each took the list's lock and a path look-up in the configuration).
class flatten_settings {
public:
    flatten_settings(const zorb_globals& globals, const routed_source& source)
        : targets_(globals.targets()), source_(source) {}

    bool on(int target_id) {
        if (const auto* t = targets_.find(target_id); t && (*t)->flatten_on_flat >= 0)
            return (*t)->flatten_on_flat != 0;
        if (!source_read_) {
            source_on_ = source_flattens(source_);
            source_read_ = true;
        }
        return source_on_;
    }

private:
    target_finder targets_;
    const routed_source& source_;
    bool source_read_ = false;
    bool source_on_ = false;
};

}  // namespace

bool flatten_on_source_flat(const zorb_globals& globals, const routed_source& source, int target_id) {
    if (const auto t = globals.target(target_id); t && t->flatten_on_flat >= 0) return t->flatten_on_flat != 0;
    return source_flattens(source);
}

void plan_flatten_routes(const zorb_globals& globals, const routed_source& source, uint64_t key,
                         const std::vector<route>& routes, const state_view& view, bool per_target, const char* reason,
                         std::vector<command>& out) {
    if (!reason) reason = "flatten";
    const auto raw = static_cast<int64_t>(source.mtinstance_hash());
    const qv_mfc_str fingerprint = source.fingerprint_short();
    std::vector<std::pair<uint64_t, int>> held;
    flatten_settings settings(globals, source);
    for (const route& r : routes) {
        if (r.target_id <= 0 || r.conid == 0) continue;
        if (per_target && !settings.on(r.target_id)) continue;
        const int net = view.net_filled_by_source(r.target_id, raw, r.conid);
        const std::vector<int64_t> uids = orphaned_protective_orders(r.target_id, raw, r.conid, view);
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
        view.nets_by_position_of_source(r.target_id, raw, r.conid, held);
        const bool unplaced =
            held.empty() || std::any_of(held.begin(), held.end(), [](const auto& p) { return p.first == 0; });
        if (unplaced) {
            // Part of the net is booked under no source position: closes of positions would leave it, or close
            // more than the source holds here. One close of the source's net on the contract takes it all.
            zorbex_log::printa(source.logger(), 3, "plan_flatten_routes", false,
                               "[FLATTEN] %s target=%s conid=%lld: part of this source's %d is booked under no "
                               "source position - closed as one order of this source on the contract",
                               fingerprint, tag, static_cast<long long>(r.conid), net);
            command c = market_close(r, order_key{r.target_id, ticket_id{key, order_role::exit}}, net, reason);
            c.lookup_source = raw;
            c.lookup_conid = r.conid;
            out.push_back(std::move(c));
            continue;
        }
        // One close per source position, booked under it: its fills count to that position, so that the source's
        // own close of it later finds it closed. A position whose close this run plans already keeps that one.
        for (const auto& [posid, held_net] : held) {
            const order_key exit{r.target_id, ticket_id{posid, order_role::exit}};
            if (planned(out, exit)) continue;
            command c = market_close(r, exit, held_net, reason);
            c.posid = posid;
            c.lookup_positions = {posid, 0};
            out.push_back(std::move(c));
        }
    }
}

void plan_flatten_elsewhere(const zorb_globals& globals, const routed_source& source, const std::string& symbol,
                            const std::vector<route>& routes, const state_view& view, bool per_target,
                            const char* reason, std::vector<command>& out) {
    // An IBKR source's symbol names no one instrument (the expiries of a future, a stock and its options): its
    // copies booked under the symbol in another contract may copy a position the source still holds.
    if (source.source_kind() == routed_source::ibkr) return;
    if (!reason) reason = "flatten";
    const auto raw = static_cast<int64_t>(source.mtinstance_hash());
    std::vector<state_view::held_net> held;
    flatten_settings settings(globals, source);
    for (const route& r : routes) {
        if (r.target_id <= 0 || (per_target && !settings.on(r.target_id))) continue;
        view.nets_of_symbol_elsewhere(r.target_id, raw, symbol, r.conid, held);
        if (held.empty()) continue;
        const qv_mfc_str fingerprint = source.fingerprint_short();
        const auto tag = globals.target_tag(r.target_id);
        for (const auto& h : held) {
            const order_key exit{r.target_id, ticket_id{h.position_id, order_role::exit}};
            // A MetaTrader terminal closes by symbol: the one the copy was booked in, as its row names it (a row of
            // an earlier version names none) or as the route can name it.
            const std::string traded =
                h.conid < 0 ? booked_mt_symbol(h.conid, {h.traded_symbol, symbol, r.symbol}) : std::string();
            const bool nameless = h.conid < 0 && traded.empty();
            zorbex_log::printa(source.logger(), 3, "plan_flatten_elsewhere", false,
                               "[FLATTEN] %s target=%s conid=%lld (%s): position %llu still holds %d in this "
                               "contract, placed before the mapping named the route's conid=%lld -> %s",
                               fingerprint, tag, static_cast<long long>(h.conid), reason,
                               static_cast<unsigned long long>(h.position_id), h.net, static_cast<long long>(r.conid),
                               planned(out, exit) ? "its close is planned already"
                               : nameless         ? "NOT closed, the symbol it was booked in is not known any more"
                                                  : "withdrawing its legs and closing it there");
            if (planned(out, exit) || nameless) continue;
            for (order_role role : {order_role::stop_loss, order_role::take_profit}) {
                const order_key leg{r.target_id, ticket_id{h.position_id, role}};
                if (view.is_live(leg) && !cancel_planned(out, leg))
                    out.push_back(cancel_of(leg, h.position_id, reason));
            }
            command c = market_close(r, exit, h.net, reason);
            c.conid = h.conid;
            c.symbol = traded;
            c.posid = h.position_id;
            c.lookup_positions = {h.position_id, 0};
            out.push_back(std::move(c));
        }
    }
}

void plan_flatten_on_flat(const zorb_globals& globals, const routed_source& source, const mt_event& e,
                          const std::vector<route>& routes, const state_view& view, std::vector<command>& out) {
    plan_flatten_routes(globals, source, position_key(e), routes, view, true,
                        "flatten: MetaTrader is flat on this symbol", out);
}

}  // namespace routing
