#include "src/routing/perf/perf_format.h"

#include <cstdio>

#include "src/routing/perf/perf_stats.h"

namespace routing::perf {

std::string stamp(int64_t time_us, int offset_minutes, bool with_seconds) {
    const int64_t t = time_us + int64_t(offset_minutes) * 60'000'000;
    const int64_t day = day_number(t, 0);
    int64_t second = t / 1'000'000 - (t % 1'000'000 < 0 ? 1 : 0) - day * 86'400;
    second = ((second % 86'400) + 86'400) % 86'400;
    // Days since 1970-01-01 to the proleptic Gregorian calendar.
    const int64_t z = day + 719'468;
    const int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int mday = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    char buf[48];
    if (with_seconds)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, mday, int(second / 3600),
                      int(second / 60 % 60), int(second % 60));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", year, month, mday, int(second / 3600),
                      int(second / 60 % 60));
    return buf;
}

std::string hold_str(double seconds) {
    char buf[48];
    if (seconds < 60) std::snprintf(buf, sizeof buf, "%.0f s", seconds);
    else if (seconds < 3600) std::snprintf(buf, sizeof buf, "%.1f min", seconds / 60);
    else if (seconds < 86400) std::snprintf(buf, sizeof buf, "%.1f h", seconds / 3600);
    else std::snprintf(buf, sizeof buf, "%.1f d", seconds / 86400);
    return buf;
}

}  // namespace routing::perf
