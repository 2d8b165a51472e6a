/*
 * Reads the system clocks: the tick functions scale one monotonic nanosecond count, the others
 * convert wall-clock time.
 */
#include <sys/time.h>

#include "src/config/platform.h"

namespace platform {

namespace {
uint64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}
}  // namespace

uint64_t tick_ms64() { return monotonic_ns() / 1000000ull; }
// Keeps the low 32 bits, so the value wraps to 0 after about 49.7 days.
uint32_t tick_ms32() { return uint32_t(tick_ms64()); }
uint64_t monotonic_us() { return monotonic_ns() / 1000ull; }

bool local_tm(time_t seconds, std::tm& out) { return localtime_r(&seconds, &out) != nullptr; }
bool utc_tm(time_t seconds, std::tm& out) { return gmtime_r(&seconds, &out) != nullptr; }

int utc_offset_minutes_now() {
    std::tm tm{};
    if (!local_tm(time(nullptr), tm)) return 0;
    // tm_gmtoff counts seconds east of UTC: 19800 becomes 330.
    return int(tm.tm_gmtoff / 60);
}

void local_now(std::tm& out, int& milliseconds) {
    out = std::tm{};
    timespec ts{};
    // One reading supplies both seconds and milliseconds, so they belong to the same instant.
    clock_gettime(CLOCK_REALTIME, &ts);
    local_tm(ts.tv_sec, out);
    milliseconds = int(ts.tv_nsec / 1000000);
}

}  // namespace platform
