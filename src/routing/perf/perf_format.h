#pragma once
// Times and durations as the performance pages print them. Pure functions.
#include <cstdint>
#include <string>

namespace routing::perf {

// "YYYY-MM-DD hh:mm[:ss]" of a time in microseconds shifted by the offset (minutes east of UTC); days are floored
// before 1970, the fraction of a second is dropped.
std::string stamp(int64_t time_us, int offset_minutes, bool with_seconds);
// printf into a text of any length; the point as decimal separator whatever the locale (LC_NUMERIC stays "C").
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf "%.*f": the point as decimal separator whatever the locale (LC_NUMERIC stays "C").
std::string fixed(double value, int decimals);
// "45 s", "1.5 min", "1.5 h", "1.0 d": the largest unit the value reaches (not a number: days).
std::string hold_str(double seconds);

}  // namespace routing::perf
