#include "src/routing/links/order_gate.h"

#include "liball/std/slot.h"

namespace routing {

namespace {
slot<std::function<bool(int)>> g_gate;
}

bool target_can_place_orders(int target_id) {
    const auto gate = g_gate.get();
    return gate && gate(target_id);
}

void set_order_gate(std::function<bool(int)> gate) { g_gate.install(std::move(gate)); }

}  // namespace routing
