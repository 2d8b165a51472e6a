/*
 * Reaches a target's open orders through an installed function and the target manager through an
 * atomic plain pointer, which owns nothing.
 */
#include "src/routing/links/target_access.h"

#include <atomic>

#include "liball/std/slot.h"

namespace routing {

namespace {
slot<std::function<void(int, std::vector<zorbex::order_event>&)>> g_open_orders;
std::atomic<zorbex::target_manager*> g_manager{nullptr};
}  // namespace

void target_open_orders(int target_id, std::vector<zorbex::order_event>& out) {
    // Emptied first, so no old orders remain when no source is installed.
    out.clear();
    if (const auto source = g_open_orders.get()) source(target_id, out);
}

void set_open_orders_source(std::function<void(int, std::vector<zorbex::order_event>&)> source) {
    g_open_orders.install(std::move(source));
}

zorbex::target_manager* target_manager() { return g_manager.load(); }
void set_target_manager(zorbex::target_manager* manager) { g_manager.store(manager); }

}  // namespace routing
