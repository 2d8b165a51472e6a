#pragma once
// The routing run: the one entry through which every source event reaches the targets. For one event it publishes
// it to the signal feed, decides whether it is armed (routed and sent, "ROUTE") or only planned and logged
// ("SHADOW"), applies the performance entry filter, finds the connectors that carry the symbol and builds their
// routes, keeps the source's position book in step, plans the commands (with flatten on flat when the source is flat
// on the symbol), records the ledger row, the trail and log lines, and hands the commands to the source's executor.
//
// Runs on the thread that routes the source (its dispatch thread, or the core thread); it takes no lock of its own.
// Events of different sources may run at once on different threads.
#include <functional>
#include <memory>
#include <vector>

#include "src/routing/planner/command.h"
#include "src/routing/events/mt_event.h"

namespace routing {

class executor;
class routed_source;

// The run. mt_ordertype is only printed (-1 from callers that have no MetaTrader message); out, when given, is
// cleared and receives the planned commands, armed or not. True when the engine took the event over: an armed
// event, or one the performance rule refused; false for kind 0, an event without ticket and position id, an
// unarmed one, and a run that failed.
bool routing_run_event(routed_source& source, const mt_event& e, int mt_ordertype, std::vector<command>* out);

// The arming rule: an armable source (IBKR, Signal API and Client Mode always; MetaTrader versions 4, 5 and 54)
// and an armed kind (a load-test override decides; else every kind but switch, which follows the house setting
// copy netting reversals, and close-by).
bool routing_armed(const routed_source& source, int kind);
bool routing_source_armable(const routed_source& source);

// "/Routing/park_removed_pct" of the source's configuration, clamped to 0.0 ... 0.9; 0.5 without one.
double routing_park_pct(const routed_source& source);
// The load-test override when it is 0 or more, else "/Routing/send_threads" (0: automatic).
int routing_send_threads(const routed_source& source);

// The source's executor, made once on first use.
std::shared_ptr<executor> routing_exec(routed_source& source);
// Drains the source's executor; 0 when it has none yet.
int routing_drain(routed_source& source);
// An event of the source is on its way to its routing thread: the send threads are roused (send_service::rouse),
// so that their wake passes while the event waits and is planned; nothing when the source has no executor yet.
void routing_rouse_send_threads(routed_source& source);
// The source's routing thread sends what its send threads have not reached yet, until `stop` answers true
// (executor::help_send); 0 when it has no executor yet.
int routing_help_send(routed_source& source, const std::function<bool()>& stop);

}  // namespace routing
