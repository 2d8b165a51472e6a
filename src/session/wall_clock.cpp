#include "src/session/wall_clock.h"

#include <atomic>
#include <chrono>
#include <ctime>

namespace core {

namespace {
std::atomic<int64_t (*)()> g_clock{nullptr};
}  // namespace

int64_t wall_now_ms() {
    if (const auto clock = g_clock.load()) return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void set_wall_clock(int64_t (*now_ms)()) { g_clock.store(now_ms); }

int64_t local_midnight_ms(int64_t unix_ms) {
    const time_t seconds = static_cast<time_t>(unix_ms / 1000);
    struct tm local {};
    if (!localtime_r(&seconds, &local)) return 0;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // The flag of "now" would put midnight an hour off on the days the clocks change.
    local.tm_isdst = -1;
    const time_t midnight = mktime(&local);
    if (midnight == static_cast<time_t>(-1)) return 0;
    return static_cast<int64_t>(midnight) * 1000;
}

}  // namespace core
