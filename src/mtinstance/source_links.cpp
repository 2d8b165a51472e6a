/*
 * Keeps the source hooks and a replaceable steady clock in process-wide holders.
 */
#include "src/mtinstance/source_links.h"

#include <atomic>

#include "liball/std/slot.h"

namespace source_links {

namespace {
// Starts with an empty hook set instead of a null pointer, so get has an object to hand out before
// any installation.
slot<std::shared_ptr<const source_hooks>> g_hooks{std::make_shared<const source_hooks>()};
}  // namespace

void change(const std::function<void(source_hooks&)>& edit) { change_copy(g_hooks, edit); }

std::shared_ptr<const source_hooks> get() { return g_hooks.get(); }

}  // namespace source_links

namespace source_clock {

namespace {
std::atomic<now_fn> g_now{nullptr};
}  // namespace

void install(now_fn now) { g_now.store(now); }

std::chrono::steady_clock::time_point now() {
    // Loaded once, so the pointer tested is the one called even if install runs in between.
    const now_fn f = g_now.load();
    return f ? f() : std::chrono::steady_clock::now();
}

}  // namespace source_clock
