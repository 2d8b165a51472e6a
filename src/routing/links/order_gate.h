#pragma once
// Whether a target can take orders now (it is synced), as the IB target facade answers. The facade installs its
// answer when it is created and removes it at teardown; without a facade no target can take orders.
#include <functional>
#include <memory>

namespace routing {

bool target_can_place_orders(int target_id);

// The gate as it stands, for a caller that asks of many targets in one go: taken once, it spares each question
// a copy of the shared gate (a cache line the send threads touch too). Empty without a facade.
class order_gate_view {
public:
    order_gate_view();
    bool can_place_orders(int target_id) const { return gate_ && *gate_ && (*gate_)(target_id); }

private:
    std::shared_ptr<const std::function<bool(int)>> gate_;
};

// Installing none means no facade. Safe while other threads read.
void set_order_gate(std::function<bool(int)> gate);

}  // namespace routing
