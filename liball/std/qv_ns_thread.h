#pragma once
// Joining a thread with a time-out, and the names of thread priorities.
#include <cstdint>

#include "liball/std/gtstring.h"

namespace boost {
class thread;
}

namespace qv_ns_thread {

// True for a null pointer, a thread that is not joinable, or a process known to have fewer than two threads
// (nothing is joined then). A timeout above 0 joins until that many ms have passed on the steady clock and answers whether the
// thread ended; 0 or less joins without a limit (joining the calling thread raises the threading library's
// resource error) and answers true.
bool thread_join(boost::thread* thread, int32_t timeout_ms);

// 0 "realtime", 1 "high", 2 "above normal", 3 "normal", 4 "below normal", 5 "idl", any other "unknown".
gtstring<char> priority_to_str(int32_t priority);

}  // namespace qv_ns_thread
