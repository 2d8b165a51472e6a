// The one sink of every endpoint's log lines. The function is copied under the mutex and called outside it, so a
// slow sink never holds up set_log or another endpoint.
#include <exception>
#include <mutex>

#include "service/net/endpoint_impl.h"

namespace net {
namespace {

struct log_sink {
    std::mutex m;
    std::function<void(int, const std::string&)> fn;
};

log_sink& LOGS() {
    static log_sink s;
    return s;
}

}  // namespace

void set_log(std::function<void(int level, const std::string& line)> sink) {
    std::function<void(int, const std::string&)> old;
    {
        std::lock_guard<std::mutex> g(LOGS().m);
        old = std::exchange(LOGS().fn, std::move(sink));
    }
}

void log_line(int level, const std::string& text) {
    std::function<void(int, const std::string&)> fn;
    {
        std::lock_guard<std::mutex> g(LOGS().m);
        fn = LOGS().fn;
    }
    if (!fn) return;
    // A line that cannot be written is lost; it never takes the server thread down with it.
    try {
        fn(level, text);
    } catch (...) {
    }
}

}  // namespace net
