#pragma once
// Whether a target can take orders now (it is synced), as the IB target facade answers. The facade installs its
// answer when it is created and removes it at teardown; without a facade no target can take orders.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace routing {

bool target_can_place_orders(int target_id);

// A gate that answers many targets in one call as well as one (`many` writes out[i], 1 or 0, for ids[i], as `one`
// answers each). Installed through set_order_gate as the function's target, it is what order_gate_view's question
// of many targets calls; any other gate is asked target by target.
struct batch_order_gate {
    std::function<bool(int target_id)> one;
    std::function<void(std::span<const int> ids, std::span<uint8_t> out)> many;
    bool operator()(int target_id) const { return one && one(target_id); }
};

// The gate as it stands, for a caller that asks of many targets in one go: taken once, it spares each question
// a copy of the shared gate (a cache line the send threads touch too). Empty without a facade.
class order_gate_view {
public:
    order_gate_view();
    bool can_place_orders(int target_id) const { return gate_ && gate_->one && gate_->one(target_id); }
    // can_place_orders of each target (out[i], 1 or 0, for ids[i]; out is as long as ids), in one call of a batch
    // gate: the facade takes its locks once for them all, not once a target.
    void can_place_orders(std::span<const int> ids, std::span<uint8_t> out) const;

    struct gate {
        std::function<bool(int)> one;
        std::function<void(std::span<const int>, std::span<uint8_t>)> many;
    };

private:
    std::shared_ptr<const gate> gate_;
};

// Installing none means no facade. Safe while other threads read.
void set_order_gate(std::function<bool(int)> gate);

}  // namespace routing
