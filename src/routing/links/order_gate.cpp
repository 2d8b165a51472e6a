#include "src/routing/links/order_gate.h"

#include <algorithm>
#include <memory>

#include "liball/std/slot.h"

namespace routing {

namespace {
// Held shared, so that asking for every target of an event copies a pointer, not the functions and what they hold.
slot<std::shared_ptr<const order_gate_view::gate>> g_gate;
}  // namespace

bool target_can_place_orders(int target_id) { return order_gate_view().can_place_orders(target_id); }

order_gate_view::order_gate_view() : gate_(g_gate.get()) {}

void order_gate_view::can_place_orders(std::span<const int> ids, std::span<uint8_t> out) const {
    if (!gate_ || !gate_->one) {
        std::fill(out.begin(), out.end(), uint8_t{0});
        return;
    }
    if (gate_->many) {
        gate_->many(ids, out);
        return;
    }
    for (size_t i = 0; i < ids.size(); ++i) out[i] = gate_->one(ids[i]) ? 1 : 0;
}

void set_order_gate(std::function<bool(int)> gate) {
    if (!gate) {
        g_gate.install(nullptr);
        return;
    }
    auto installed = std::make_shared<order_gate_view::gate>();
    if (const auto* batch = gate.target<batch_order_gate>()) {
        // Its own functions, not the wrapper: a single question then passes through one function, not two.
        installed->one = batch->one;
        installed->many = batch->many;
    } else {
        installed->one = std::move(gate);
    }
    g_gate.install(std::move(installed));
}

}  // namespace routing
