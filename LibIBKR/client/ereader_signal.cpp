/*
 * A flag under a mutex makes the wake-up stick; several signals before a wait count as one.
 */
#include "LibIBKR/client/ereader_signal.h"

#include <chrono>

namespace tws {

EReaderOSSignal::EReaderOSSignal(unsigned long waitTimeout_ms) : wait_ms_(waitTimeout_ms) {}

void EReaderOSSignal::issueSignal() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_all();
}

void EReaderOSSignal::waitForSignal() {
    std::unique_lock lock(mutex_);
    if (wait_ms_ == 0) cv_.wait(lock, [this] { return signalled_; });
    else cv_.wait_for(lock, std::chrono::milliseconds(wait_ms_), [this] { return signalled_; });
    // Also cleared after a timeout, so the caller cannot tell the two apart and should check the
    // queue.
    signalled_ = false;
}

}  // namespace tws
