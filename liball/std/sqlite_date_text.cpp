/*
 * Formats a date and time as fixed-width SQL text and reads the form without a fraction back.
 */
#include "liball/std/sqlite_date_text.h"

#include <cstdio>

namespace qv_sqlite {

gtstring<char> sql_datetime_text(const qv_date_time& t, bool with_fraction) {
    if (t.is_special()) return gtstring<char>();
    const auto d = t.date();
    const auto tod = t.time_of_day();
    char buf[64];
    // The fraction is zero-padded to six digits, so 1500 is written as ".001500".
    if (with_fraction)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", int(d.year()), int(d.month()),
                      int(d.day()), int(tod.hours()), int(tod.minutes()), int(tod.seconds()),
                      static_cast<long long>(tod.fractional_seconds()));
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", int(d.year()), int(d.month()), int(d.day()),
                      int(tod.hours()), int(tod.minutes()), int(tod.seconds()));
    return gtstring<char>(buf);
}

qv_date_time sql_datetime_parse(const gtstring<char>& text) {
    int y, mo, d, h, mi, s, used = 0;
    // %n stores how many characters were read, so trailing text is refused: "2024-01-02
    // 03:04:05.5" has 21 characters but only 19 are read.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        static_cast<size_t>(used) != text.size())
        return qv_date_time();
    // %2d also accepts a sign, hence the lower bounds.
    if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return qv_date_time();
    // Year, month and day are left to the constructor; if it throws, the answer is
    // not-a-date-time.
    try {
        return qv_date_time(y, mo, d, h, mi, s, 0, 0);
    } catch (...) {
        return qv_date_time();
    }
}

}  // namespace qv_sqlite
