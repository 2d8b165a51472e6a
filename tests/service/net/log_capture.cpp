/*
 * Gathers log lines under one mutex so that tests can count them or wait for them. The sink holds
 * a pointer to the capture, which the destructor takes out again.
 */
#include "tests/service/net/log_capture.h"

#include <thread>

#include "service/net/endpoint.h"

namespace nettest {

log_capture::log_capture() {
    net::set_log([this](int level, const std::string& line) {
        std::lock_guard<std::mutex> g(m_);
        lines_.emplace_back(level, line);
        cv_.notify_all();
    });
}

log_capture::~log_capture() { net::set_log({}); }

std::vector<std::pair<int, std::string>> log_capture::lines() const {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
}

int log_capture::count(const std::string& text) const {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const auto& l : lines_) n += l.second.find(text) != std::string::npos;
    return n;
}

bool log_capture::wait_for(const std::string& text, std::chrono::milliseconds within) const {
    std::unique_lock<std::mutex> g(m_);
    // The lines are searched before the first wait, so one logged earlier counts at once.
    return cv_.wait_for(g, within, [&] {
        for (const auto& l : lines_)
            if (l.second.find(text) != std::string::npos) return true;
        return false;
    });
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
        // Tested before the clock, so the condition runs at least once even when the time is zero.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace nettest
