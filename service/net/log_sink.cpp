// The one sink of every endpoint's log lines. The function is called outside the slot's lock, so a slow sink never
// holds up set_log or another endpoint.
#include <exception>

#include "liball/std/slot.h"
#include "service/net/endpoint_impl.h"

namespace net {
namespace {

slot<std::function<void(int, const std::string&)>>& LOGS() {
    static slot<std::function<void(int, const std::string&)>> s;
    return s;
}

}  // namespace

void set_log(std::function<void(int level, const std::string& line)> sink) { LOGS().install(std::move(sink)); }

void log_line(int level, const std::string& text) {
    const auto fn = LOGS().get();
    if (!fn) return;
    // A line that cannot be written is lost; it never takes the server thread down with it.
    try {
        fn(level, text);
    } catch (...) {
    }
}

}  // namespace net
