#pragma once
// Tests that read local time run in one fixed zone with daylight saving time, whatever the machine says.
#include <cstdlib>
#include <ctime>
#include <string>

inline void fix_test_time_zone() {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
}

// The local calendar date of now plus the given seconds, as YYYYMMDD, and optionally " HH:MM:SS".
inline std::string local_stamp(long long offset_seconds, bool with_time) {
    time_t t = std::time(nullptr) + offset_seconds;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, with_time ? "%Y%m%d %H:%M:%S" : "%Y%m%d", &tm);
    return buf;
}
