#pragma once
// Whether a target can take orders now (it is synced), as the IB target facade answers. The facade installs its
// answer when it is created and removes it at teardown; without a facade no target can take orders.
#include <functional>

namespace routing {

bool target_can_place_orders(int target_id);

// Installing none means no facade. Safe while other threads read.
void set_order_gate(std::function<bool(int)> gate);

}  // namespace routing
