#include "src/routing/records/records_notice.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "src/core/core_events.h"
#include "src/core/core_thread.h"
#include "src/routing/records/record_time.h"

namespace routing {

namespace {

constexpr int64_t k_stale_ms = 1000;

// When the notice on its way was posted (steady milliseconds); 0: none is.
std::atomic<int64_t> g_posted_ms{0};

}  // namespace

void notify_records_changed() {
    const int64_t now = std::max<int64_t>(core::steady_ms(), 1);
    int64_t posted = g_posted_ms.load(std::memory_order_acquire);
    if (posted != 0 && now - posted < k_stale_ms) return;  // the notice on its way comes after this change
    if (!g_posted_ms.compare_exchange_strong(posted, now, std::memory_order_acq_rel)) return;
    // The pages may learn of it a pass of the host later: no copy's send waits for the host's thread to wake.
    core::post_without_wake([] {
        // Cleared first: a change from here on posts a notice of its own.
        g_posted_ms.store(0, std::memory_order_release);
        core::notify(routing_records_event, 0, 0);
    });
}

}  // namespace routing
