#include "src/core/core_start.h"

#include "src/core/core_thread.h"

namespace core {

// This build has no IB target facade yet, so there is nothing to connect.
int connect_targets() { return 0; }

void start() {
    if (running()) return;
    // The IB target facade (stored contracts, copy port, targets) and the Signal API are not part of this build;
    // their start steps join here when they exist.
    detail::start_thread();
}

void stop() {
    if (!detail::stop_thread()) return;
    // The signal-feed receiver and the Client Mode subscriptions stop here once they exist.
}

}  // namespace core
