#include "src/routing/links/order_gate.h"

#include <memory>

#include "liball/std/slot.h"

namespace routing {

namespace {
// Held shared, so that asking for every target of an event copies a pointer, not the function and what it holds.
slot<std::shared_ptr<const std::function<bool(int)>>> g_gate;
}

bool target_can_place_orders(int target_id) { return order_gate_view().can_place_orders(target_id); }

order_gate_view::order_gate_view() : gate_(g_gate.get()) {}

void set_order_gate(std::function<bool(int)> gate) {
    g_gate.install(gate ? std::make_shared<const std::function<bool(int)>>(std::move(gate)) : nullptr);
}

}  // namespace routing
