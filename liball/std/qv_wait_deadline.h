#pragma once
// The steady-clock deadline of a wait given in milliseconds or microseconds.
#include <chrono>
#include <cstdint>

namespace qv_wait {

using clock = std::chrono::steady_clock;

// Time-outs beyond about a century are treated as a century, so the deadline never overflows the clock.
inline clock::time_point deadline(uint64_t timeout, bool milliseconds) {
    constexpr uint64_t cap_us = 100ULL * 365 * 24 * 3600 * 1000000ULL;
    uint64_t us = timeout;
    if (milliseconds) us = timeout > cap_us / 1000 ? cap_us : timeout * 1000;
    if (us > cap_us) us = cap_us;
    return clock::now() + std::chrono::microseconds(static_cast<int64_t>(us));
}

}  // namespace qv_wait
