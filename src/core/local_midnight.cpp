/*
 * Breaks the moment into local calendar fields, rewinds them to the start of the day or week, and
 * lets mktime turn them back into Unix time.
 */
#include "src/core/local_midnight.h"

#include <ctime>

namespace core {

namespace {

int64_t midnight_before(int64_t now_ms, bool to_monday) {
    const time_t now = static_cast<time_t>(now_ms / 1000);
    tm local{};
    if (!localtime_r(&now, &local)) return 0;
    // Days since Monday: Sunday (tm_wday 0) gives 6, Monday gives 0. A day of zero or less is
    // normalised by mktime into the previous month.
    if (to_monday) local.tm_mday -= (local.tm_wday + 6) % 7;
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    const time_t midnight = mktime(&local);
    return midnight == static_cast<time_t>(-1) || midnight < 0 ? 0 : static_cast<int64_t>(midnight) * 1000;
}

}  // namespace

int64_t local_midnight_ms(int64_t now_ms) { return midnight_before(now_ms, false); }

int64_t local_week_start_ms(int64_t now_ms) { return midnight_before(now_ms, true); }

}  // namespace core
