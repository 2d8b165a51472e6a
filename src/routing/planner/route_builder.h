#pragma once
// From a connector to a route: what the target trades for the source's symbol (a mapped contract, the source's own
// contract, or a MetaTrader symbol), at which size factor and under which copy rules, and whether a new entry may
// be placed there. A connector is refused (logged, and noted as an unmapped symbol at its target), skipped without a
// word (the phase gate, child orders while stop loss and take profit are ignored), or yields a route; a route may
// still carry the positions excluded and the pending orders deferred at its target, which the planner leaves out.
//
// Runs on the thread of the routing run. The mapping store, the contract map, the target list and the records lock
// themselves; an exception of theirs leaves the call.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "src/dbinterface/zorbex_route.h"
#include "src/routing/links/house_settings.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"

class zorb_contract;
class zorb_globals;

namespace routing {

class routed_source;

// What a routing run reads once and every connector of the event is built with.
struct route_inputs {
    const routed_source* source = nullptr;
    const mt_event* event = nullptr;
    // The contract map's entry for the event's contract id, or none.
    std::shared_ptr<zorb_contract> event_contract;
    house_settings house;
    // Stored in every route, for the bracket planner.
    double park_pct = 0;
    const state_view* view = nullptr;
};

enum class route_verdict { built, refused, skipped };

// Builds the route of one connector into out (overwritten whole).
route_verdict build_route(const zorb_globals& globals, const route_inputs& in, const zorbex_route& connector,
                          route& out);

// Replaces `routes` with the routes of the connectors, in their order; refused and skipped connectors yield none.
void build_routes(const zorb_globals& globals, const route_inputs& in, const std::vector<zorbex_route>& connectors,
                  std::vector<route>& routes);

// The contract id under which a MetaTrader target's orders in a symbol are booked: minus the low 31 bits of the
// symbol's FNV-1a 32-bit hash, -1 when those are 0.
int64_t mt_symbol_conid(const std::string& symbol);

// Of the candidate symbols, the first whose pseudo conid (mt_symbol_conid) is `conid`: the one a MetaTrader copy
// booked under that id was placed in. Empty when none is: a close then cannot name the symbol the terminal holds (a
// cancel needs none).
std::string booked_mt_symbol(int64_t conid, std::initializer_list<std::string> candidates);

// The symbol a MetaTrader target booked the connector's copies of a source symbol in, given the contract id they
// are booked under: the traded symbol their rows name (a row of an earlier version names none), else the source's
// symbol itself or the one the connector's mapping table names for it now; empty when none gives that id.
std::string booked_mt_symbol(const zorbex_route& connector, const std::string& source_symbol, int64_t conid,
                             const std::string& traded_symbol);

}  // namespace routing
