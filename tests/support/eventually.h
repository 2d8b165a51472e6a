#pragma once
// Waits for a condition that another thread makes true, polling every `period` (a millisecond unless the condition
// is costly to ask, such as reading a running service's files) up to a generous bound, so that a test asserts an
// outcome instead of guessing how long a loaded machine needs for it.
#include <chrono>
#include <thread>

namespace vlx_test {

template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::milliseconds(5000),
                std::chrono::milliseconds period = std::chrono::milliseconds(1)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

}  // namespace vlx_test
