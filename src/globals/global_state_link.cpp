#include "src/globals/global_state_link.h"

#include <mutex>

namespace global_state_link {

namespace {
std::mutex g_lock;
std::weak_ptr<zorb_globals> g_state;
}  // namespace

void install(std::weak_ptr<zorb_globals> state) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_state = std::move(state);
}

std::shared_ptr<zorb_globals> get() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_state.lock();
}

}  // namespace global_state_link
