#pragma once
// Flatten on flat: when the source holds nothing more on a symbol, every target where it is switched on loses this
// source's working protective orders on the route's contract at once (cancelled directly, armed or not), and gets
// market orders planned that close what this source's copies still hold there: one per source position, under that
// position's exit, so that its fills count to the position (each sized again from the position when it is sent).
#include <cstdint>
#include <string>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"
#include "src/routing/planner/route.h"
#include "src/routing/planner/state_view.h"

class zorb_globals;

namespace routing {

class routed_source;

// The target's own setting when it exists and is 0 or above (non-zero on); otherwise "/Routing/flatten_on_flat" of
// the source's configuration, false without one.
bool flatten_on_source_flat(const zorb_globals& globals, const routed_source& source, int target_id);

// For every route with a target and a contract (and, when per_target, the setting on): logs what it finds, cancels this
// source's working "stoploss"/"takeprofit" orders on the contract at the target (except one whose own entry copy still
// works: it guards that entry's fills), and appends to out, in the route's symbol, a close of each source position the
// source's copies hold a net in there (key: the position's exit; posid and lookup position: the position), except one
// whose exit out plans already. When part of the net is booked under no source position, one close of the source's
// whole net there is appended instead, under the exit of `key`, sized by source and contract. A null reason stands for
// "flatten"; any other is a text of the program (a literal), since the commands name it as their why and are queued and
// logged long after the call.
void plan_flatten_routes(const zorb_globals& globals, const routed_source& source, uint64_t key,
                         const std::vector<route>& routes, const state_view& view, bool per_target, const char* reason,
                         std::vector<command>& out);

// For every route with a target (and, when per_target, the setting on): the positions whose copies of the source's
// `symbol` are still held at the target in another contract than the route's (placed before the mapping named the
// route's) lose their live protective legs (CANCEL) and get a market close each, in the contract the copy is held in
// (the command's conid) and under the position's exit, sized again from the position when it is sent. A position
// whose exit out plans already keeps that one, and one held on a MetaTrader target whose symbol the route cannot
// name is only logged. Nothing for an IBKR source, whose symbol may name several instruments. The reason is a text
// of the program, as plan_flatten_routes takes it.
void plan_flatten_elsewhere(const zorb_globals& globals, const routed_source& source, const std::string& symbol,
                            const std::vector<route>& routes, const state_view& view, bool per_target,
                            const char* reason, std::vector<command>& out);

// plan_flatten_routes with the event's position key, the setting applied and the routing run's reason.
void plan_flatten_on_flat(const zorb_globals& globals, const routed_source& source, const mt_event& e,
                          const std::vector<route>& routes, const state_view& view, std::vector<command>& out);

}  // namespace routing
