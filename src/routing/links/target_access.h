#pragma once
// What the routing engine reaches of the IB target facade beyond the order gate: the open orders a target reports
// and the target manager that places, modifies and cancels. The facade lies above the routing library, so it
// installs both when it is made and removes them at teardown; without a facade a target reports no open orders and
// there is no manager.
#include <functional>
#include <vector>

#include "LibIBKR/ib_copier_core/target_records.h"

namespace zorbex {
class target_manager;
}

namespace routing {

// Replaces out with the target's open orders; empty without a facade.
void target_open_orders(int target_id, std::vector<zorbex::order_event>& out);
void set_open_orders_source(std::function<void(int, std::vector<zorbex::order_event>&)> source);

// The facade's target manager, or none. The facade keeps it alive while installed and removes it before it goes.
zorbex::target_manager* target_manager();
void set_target_manager(zorbex::target_manager* manager);

}  // namespace routing
