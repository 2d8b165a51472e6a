// The system-time record, its ISO 8601 text and its second counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "liball/std/system_time.h"

namespace {

// Leaves wDayOfWeek at the record's initial value, so a test that expects a certain weekday has to
// set it afterwards.
_SYSTEMTIME make(int y, int mo, int d, int h, int mi, int s, int ms) {
    _SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(s);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return st;
}

// Compares the day of week as well, so two records for the same moment differ when just one of
// them had its weekday filled in.
bool same(const _SYSTEMTIME& a, const _SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek && a.wDay == b.wDay &&
           a.wHour == b.wHour && a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

}  // namespace

TEST(SystemTime, Iso8601Text) {
    const _SYSTEMTIME st = make(2024, 3, 5, 14, 7, 9, 250);
    EXPECT_EQ(systime_to_ISO8601(&st, false).str(), "2024-03-05 14:07:09.250");
    EXPECT_EQ(systime_to_ISO8601(&st, true).str(), "14:07:09.250");
    // Without a record the text cannot be predicted, so the length is checked: 10 for the date, 1
    // for the space and 12 for the time make 23.
    EXPECT_EQ(systime_to_ISO8601(nullptr, false).length(), 23u);
    EXPECT_EQ(systime_to_ISO8601(nullptr, true).length(), 12u);

    _SYSTEMTIME back;
    back.wDayOfWeek = 4;
    ASSERT_TRUE(parse_ISO8601_time(back, qv_mfc_str("2024-03-05 14:07:09.250")));
    _SYSTEMTIME want = st;
    want.wDayOfWeek = 4;  // the day of week keeps what it had
    EXPECT_TRUE(same(back, want));
    _SYSTEMTIME other;
    // The separators may differ, here slashes, a T, dashes and a comma. The digits are what has to
    // stand in the right places.
    ASSERT_TRUE(parse_ISO8601_time(other, qv_mfc_str("2024/03/05T14-07-09,250")));
    EXPECT_TRUE(same(other, st));
    // 2024 is a leap year, so February 29 is accepted; the list below holds the same day in 2023,
    // which is not.
    ASSERT_TRUE(parse_ISO8601_time(other, qv_mfc_str("2024-02-29 23:59:59.999")));

    // The first two are one part short and one character too long. The others have values out of
    // range, a day the month lacks, or characters that are not digits; ".-01" has the right length
    // and would pass a number reader that accepts a sign.
    for (const char* bad :
         {"2024-03-05 14:07:09", "2024-03-05 14:07:09.2500", "", "2024-13-05 14:07:09.250", "2024-00-05 14:07:09.250",
          "2024-02-30 14:07:09.250", "2023-02-29 14:07:09.250", "2024-03-05 24:07:09.250", "2024-03-05 14:60:09.250",
          "2024-03-05 14:07:60.250", "2024-03-xx 14:07:09.250", "2024-03-05 14:07:09.-01"}) {
        // Starts from a valid record to show that a failed parse changes no field, not even those
        // read before the bad one.
        _SYSTEMTIME untouched = st;
        EXPECT_FALSE(parse_ISO8601_time(untouched, qv_mfc_str(bad))) << bad;
        EXPECT_TRUE(same(untouched, st)) << bad;
    }
}

TEST(SystemTime, UtcSecondCounts) {
    // Starts with 1 in each field, so a field that the conversion forgot would show up, the
    // milliseconds included.
    _SYSTEMTIME st = make(1999, 1, 1, 1, 1, 1, 1);
    ASSERT_TRUE(parse_ISO8601_time_sec(st, 86400));
    _SYSTEMTIME want = make(1970, 1, 2, 0, 0, 0, 0);
    want.wDayOfWeek = 5;  // a Friday
    EXPECT_TRUE(same(st, want));
    // A count of 0 is refused and marks the record by setting the year to 0, so callers can
    // recognise it even without the return value.
    EXPECT_FALSE(parse_ISO8601_time_sec(st, 0));
    EXPECT_EQ(st.wYear, 0);
    EXPECT_EQ(st.wMonth, 1);  // the other fields stay

    EXPECT_EQ(seconds_to_datetime(86400, qv_mfc_str()).str(), "1970-01-02 00:00:00");
    // 1709647629 is 2024-03-05 14:07:09 in UTC, so the result does not depend on the machine's
    // time zone.
    EXPECT_EQ(seconds_to_datetime(1709647629, qv_mfc_str("%H:%M")).str(), "14:07");
    // Zero and negative counts give empty text, not a date in 1970 or earlier.
    EXPECT_TRUE(seconds_to_datetime(0, qv_mfc_str()).empty());
    EXPECT_TRUE(seconds_to_datetime(-5, qv_mfc_str()).empty());
    // The result would be 64 + 4 + 64 = 132 characters. Text this long comes back empty, not cut
    // off.
    EXPECT_TRUE(seconds_to_datetime(86400, qv_mfc_str(std::string(64, 'x') + "%Y" + std::string(64, 'x'))).empty());
    EXPECT_EQ(now_datetime_str(qv_mfc_str()).length(), 19u);
    EXPECT_EQ(now_datetime_str(qv_mfc_str("%Y")).length(), 4u);
}

TEST(SystemTime, LocalSecondCounts) {
    // Without a record the current time is used. 400000000 seconds are about 12.7 years, which
    // ends in September 2022.
    EXPECT_EQ(Seconds2010(nullptr) > 400000000, true);  // after 2022
    const _SYSTEMTIME base = make(2010, 1, 1, 0, 0, 0, 0);
    const _SYSTEMTIME minute = make(2010, 1, 1, 0, 1, 0, 0);
    EXPECT_EQ(Seconds2010(&base), 0);
    EXPECT_EQ(Seconds2010(&minute), 60);
    // One second and 500 milliseconds after the start of 2005 make 1500.
    const _SYSTEMTIME ms = make(2005, 1, 1, 0, 0, 1, 500);
    EXPECT_EQ(millseconds_2005(&ms), 1500);

    // A record one minute in the past, built from the local time now.
    time_t t = time(nullptr) - 60;
    tm b{};
    localtime_r(&t, &b);
    // The tm structure counts years from 1900 and months from 0, while the record holds the
    // calendar numbers.
    const _SYSTEMTIME past = make(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec, 0);
    const int64_t diff = systime_diff_now_seconds(past);
    // The clock moves on between building the record and measuring, so the difference can exceed
    // 60; the upper bound leaves five seconds for a slow run.
    EXPECT_GE(diff, 60);
    EXPECT_LE(diff, 65);
}
