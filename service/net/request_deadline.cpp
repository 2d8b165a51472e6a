// How long a peer may keep a socket while the endpoint waits on it for a request or for taking an answer. The
// HTTP library has no socket time-outs of its own, so without this a peer that connects and stalls would hold a
// socket for ever.
#include <atomic>

#include "service/net/endpoint.h"

namespace net::detail {
namespace {
std::atomic<int64_t> g_deadline_ms{30000};
}

void set_request_deadline_ms(int64_t ms) { g_deadline_ms.store(ms > 0 ? ms : 1); }
int64_t request_deadline_ms() { return g_deadline_ms.load(); }

}  // namespace net::detail
