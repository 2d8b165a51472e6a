/*
 * Builds an executor on demand and shares its ownership with callers.
 */
#include "src/routing/run/executor_slot.h"

#include "src/routing/run/executor.h"

namespace routing {

std::shared_ptr<executor> executor_slot::get_or_create(routed_source& source) {
    std::lock_guard<std::mutex> g(lock_);
    // Once one exists, the source argument is ignored.
    if (!exec_) exec_ = std::make_shared<executor>(&source);
    return exec_;
}

std::shared_ptr<executor> executor_slot::get() const {
    std::lock_guard<std::mutex> g(lock_);
    // The pointer is copied before the guard unlocks.
    return exec_;
}

}  // namespace routing
