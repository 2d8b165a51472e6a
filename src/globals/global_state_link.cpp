/*
 * Keeps one weak pointer in a slot; get() locks it, so a caller holds the state alive for as long
 * as it keeps the answer.
 */
#include "src/globals/global_state_link.h"

#include "liball/std/slot.h"

namespace global_state_link {

namespace {
slot<std::weak_ptr<zorb_globals>> g_state;
}  // namespace

void install(std::weak_ptr<zorb_globals> state) { g_state.install(std::move(state)); }

std::shared_ptr<zorb_globals> get() { return g_state.get().lock(); }

}  // namespace global_state_link
