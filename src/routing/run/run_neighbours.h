#pragma once
// The routing run's neighbours in the layers above the routing library, installed in one step: the target manager
// that places, modifies and cancels, the order gate, the targets' open orders and the targets whose account
// protection stopped new openings (the IB target facade's answers), the global state the run reads its targets and
// connectors from, the older order model's facade and global state, and the hand-back of target reports that
// reached the order registry before their send was booked. The session open installs them from its facade and
// global state; a benchmark or a test that drives the run installs its own through the same call, so that it runs
// wired as the service is.
//
// Contract: whatever is given stays alive until remove_run_neighbours has returned. A field left empty installs the
// least answer: no target manager, no target can take orders, no open orders, no target's openings stopped, no
// targets and no connectors, the older model's stand-ins; a held report comes back through the core thread's queue
// unless post_report is given. Installing replaces every link at once. Remove only after the send threads have
// stopped, so that none still uses the target manager.
#include <functional>
#include <memory>
#include <vector>

#include "LibIBKR/ib_copier_core/target_records.h"

class mtorder_facade;
class mtorder_globals;
class zorb_globals;

namespace zorbex {
class target_manager;
}

namespace routing {

struct run_neighbours {
    zorbex::target_manager* manager = nullptr;
    std::function<bool(int target_id)> order_gate;
    std::function<void(int target_id, std::vector<zorbex::order_event>& out)> open_orders;
    std::function<bool(int target_id)> openings_stopped;
    zorb_globals* state = nullptr;
    std::shared_ptr<mtorder_facade> older_facade;
    std::shared_ptr<mtorder_globals> older_globals;
    std::function<void(std::function<void()>)> post_report;
};

void install_run_neighbours(run_neighbours neighbours);
// Puts every least answer back and ends the hand-back of held reports.
void remove_run_neighbours();

}  // namespace routing
