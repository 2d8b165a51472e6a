#include "liball/std/qv_ns_thread.h"

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

#include <thread>

#include "liball/std/process_qv.h"
#include "liball/std/qv_timeout_partial_sleep.h"

namespace qv_ns_thread {

bool thread_join(boost::thread* thread, int32_t timeout_ms) {
    if (!thread || !thread->joinable()) return true;
    // A count that cannot be read (-1, e.g. while threads come and go) is no reason to leave the thread unjoined.
    const int32_t threads = qv_process::nbr_threads(0);
    if (threads >= 0 && threads < 2) return true;
    if (timeout_ms > 0) return thread->try_join_for(boost::chrono::milliseconds(timeout_ms));
    thread->join();
    return true;
}

gtstring<char> priority_to_str(int32_t priority) {
    static const char* const names[] = {"realtime", "high", "above normal", "normal", "below normal", "idl"};
    if (priority < 0 || priority > 5) return "unknown";
    return names[priority];
}

}  // namespace qv_ns_thread

bool qv_timeout_partial_sleep::run() {
    // A step of 0 or less counts nothing off, so a loop over run() would never end: it ends at once.
    if (remaining == 0 || step <= 0) return false;
    // sleep_for goes on after a signal for the time left
    if (in_ms) std::this_thread::sleep_for(std::chrono::milliseconds(step));
    else std::this_thread::sleep_for(std::chrono::microseconds(step));
    const uint64_t s = static_cast<uint64_t>(step);
    if (remaining < s) return false;
    remaining -= s;
    return true;
}
