#pragma once
// Collects the endpoint's log lines while it lives (installed as the process's net sink), and helpers that wait
// for something the server thread does.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nettest {

using namespace std::chrono_literals;

class log_capture {
public:
    log_capture();
    ~log_capture();  // the sink is removed again
    std::vector<std::pair<int, std::string>> lines() const;
    // How many lines contain text.
    int count(const std::string& text) const;
    bool wait_for(const std::string& text, std::chrono::milliseconds within = 5s) const;

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Polls the condition every few milliseconds until it holds or the time is up.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 5s);

}  // namespace nettest
