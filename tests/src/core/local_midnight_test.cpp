// Local midnight on ordinary days and on the two days the clock changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "src/core/local_midnight.h"

namespace {

// Sets TZ for the test and puts the earlier value back.
struct zone {
    std::string old;
    bool had = false;
    explicit zone(const char* tz) {
        if (const char* v = std::getenv("TZ")) {
            old = v;
            had = true;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~zone() {
        if (had) setenv("TZ", old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

TEST(LocalMidnight, EveryDayStartsAtZeroHoursLocalTime) {
    zone berlin("Europe/Berlin");
    struct day {
        const char* what;
        int64_t now_s;       // 10:00 local
        int64_t midnight_s;  // 00:00 local of the same day
    };
    const day days[] = {
        {"winter", 1768899600, 1768863600},      // 2026-01-20 10:00 CET = 09:00Z; 00:00 CET = 23:00Z the day before
        {"spring change", 1774771200, 1774738800},  // 2026-03-29 10:00 CEST = 08:00Z; 00:00 CET = 03-28 23:00Z
        {"autumn change", 1792918800, 1792879200},  // 2026-10-25 10:00 CET = 09:00Z; 00:00 CEST = 10-24 22:00Z
    };
    for (const auto& d : days)
        EXPECT_EQ(core::local_midnight_ms(d.now_s * 1000 + 5), d.midnight_s * 1000) << d.what;
}

}  // namespace
