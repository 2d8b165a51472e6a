/*
 * Pins down how the date-time value builds, counts, shifts and converts moments, mostly by
 * comparing its simple text form with literals. Calendar errors come back as text through one
 * helper, so good and bad dates share a table. The time-zone tests hold a pin object for as long
 * as their zone must apply, since the conversions read the process's zone. One of them also
 * depends on call order: the offset in seconds is measured once per process and then kept.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <boost/date_time/posix_time/time_formatters.hpp>

#include "liball/std/date_time_qv.h"
#include "tests/liball/std/tz_pin.h"

namespace pt = boost::posix_time;

namespace {

std::string as_text(const qv_date_time& t) { return pt::to_simple_string(t); }

// Turns the outcome into a string, so valid rows can expect "no error" next to the messages of the
// failing ones. Just std::out_of_range is caught; another exception type escapes and fails the
// test.
std::string construct_error(int y, int mo, int d) {
    try {
        qv_date_time t(y, mo, d, 0, 0, 0, 0, 0);
        return "no error";
    } catch (const std::out_of_range& e) {
        return e.what();
    }
}

}  // namespace

TEST(DateTimeValue, InvalidCalendarValuesRaiseTheRangeErrors) {
    struct row {
        // The parts stay int up to the constructor, so 65536 + 2024 = 67560 arrives whole. Cut to
        // 16 bits it would be 2024 and pass as a valid year.
        int y, mo, d;
        const char* what;
    };
    const row rows[] = {
        {2024, 2, 29, "no error"},
        {2023, 2, 29, "Day of month is not valid for year"},
        {2024, 4, 31, "Day of month is not valid for year"},
        {1399, 1, 1, "Year is out of valid range: 1400..9999"},
        {10000, 1, 1, "Year is out of valid range: 1400..9999"},
        {65536 + 2024, 1, 1, "Year is out of valid range: 1400..9999"},  // would wrap into range as 16 bits
        {2024, 13, 1, "Month number is out of range 1..12"},
        {2024, 0, 1, "Month number is out of range 1..12"},
        {2024, 1, 0, "Day of month value is out of range 1..31"},
        {2024, 1, 32, "Day of month value is out of range 1..31"},
    };
    for (const auto& r : rows) EXPECT_EQ(construct_error(r.y, r.mo, r.d), r.what) << r.y << "-" << r.mo << "-" << r.d;
    // The static builder must reject the same dates as the constructor; 2023 is not a leap year.
    EXPECT_THROW(qv_date_time::create(2023, 2, 29, 0, 0, 0, 0), std::out_of_range);
}

// The constructor adds each part with its own sign, while create applies one sign to the whole
// time of day. One hour and -30 minutes would sum to 00:30 on March 1, but create takes 01:30 away
// from midnight and lands on 22:30 the day before.
TEST(DateTimeValue, TimePartsAreSummedWithTheirSigns) {
    EXPECT_EQ(as_text(qv_date_time(2024, 3, 1, 0, 0, 0, -1, 0)), "2024-Feb-29 23:59:59.999000");
    EXPECT_EQ(as_text(qv_date_time(2024, 3, 5, 14, 7, 9, 250, 1)), "2024-Mar-05 14:07:09.250001");
    EXPECT_EQ(as_text(qv_date_time(2024, 3, 5, 25, 0, 0, 0, 0)), "2024-Mar-06 01:00:00");
    // create: one negative part makes the whole time of day negative.
    EXPECT_EQ(as_text(qv_date_time::create(2024, 3, 1, 1, -30, 0, 0)), "2024-Feb-29 22:30:00");
    EXPECT_EQ(as_text(qv_date_time::create(2024, 3, 1, 1, 30, 0, 5)), "2024-Mar-01 01:30:00.000005");
}

// Default construction, assigning an integer and reset() all lead to the unset state. Check
// initial() before using a count: an unset value raises no error in s_1970() but returns a huge
// positive number.
TEST(DateTimeValue, NotSetState) {
    qv_date_time t;
    EXPECT_TRUE(t.initial());
    qv_date_time u(2024, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_FALSE(u.initial());
    u = 42ULL;
    EXPECT_TRUE(u.initial());
    qv_date_time v(2024, 1, 1, 0, 0, 0, 0, 0);
    v.reset();
    EXPECT_TRUE(v.initial());
    // The not-a-date-time duration's tick count is divided like any other.
    EXPECT_EQ(t.s_1970(), (LLONG_MAX - 1) / 1000000);
    // Shifting an unset value leaves it unset, both in place and through the static form, so
    // callers need no guard before adding.
    EXPECT_TRUE(t.add(1, 0, 0, 0, 0).initial());
    EXPECT_TRUE(qv_date_time::add_duration(t, 0, 1, 0, 0, 0).initial());
}

TEST(DateTimeValue, CountsFromTheEpochsTruncateTowardZero) {
    const qv_date_time one(1970, 1, 1, 0, 0, 1, 0, 0);
    EXPECT_EQ(one.s_1970(), 1);
    EXPECT_EQ(one.ms_1970(), 1000);
    EXPECT_EQ(one.mcs_1970(), 1000000);
    // Half a second before the epoch is -500 ms. Whole seconds drop the fraction toward zero and
    // give 0, not -1, so a count of 0 can also mean a moment just before 1970.
    const qv_date_time before(1969, 12, 31, 23, 59, 59, 500, 0);
    EXPECT_EQ(before.s_1970(), 0);
    EXPECT_EQ(before.ms_1970(), -500);
    EXPECT_EQ(qv_date_time::mcs_1970(&before, true), -500000);

    const qv_date_time y2010(2010, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(y2010.s_2010(), 0);
    EXPECT_EQ(y2010.s_1970(), 1262304000);
    // From 2010 to 2020 there are 3652 days, with leap days in 2012 and 2016, and 3652 * 86400 =
    // 315532800. The sign is negative because the moment lies before the epoch it is counted from.
    EXPECT_EQ(qv_date_time::s_2020(&y2010, false), -315532800);
    const qv_date_time y2020(2020, 1, 1, 0, 0, 0, 1, 2);
    // The value is 1 ms and 2 us past the epoch: milliseconds drop the 2 us, microseconds give
    // 1000 + 2.
    EXPECT_EQ(qv_date_time::ms_2020(&y2020, false), 1);
    EXPECT_EQ(qv_date_time::mcs_2020(&y2020, false), 1002);
    EXPECT_EQ(qv_date_time::ms_2010(&y2020, false), 315532800001LL);

    // The builders are the inverse of the counts and accept negative input, which gives moments
    // before their epoch.
    EXPECT_EQ(qv_date_time::from_seconds_2010(0), y2010);
    EXPECT_EQ(as_text(qv_date_time::from_mls(1500)), "1970-Jan-01 00:00:01.500000");
    EXPECT_EQ(as_text(qv_date_time::from_mcs(-1)), "1969-Dec-31 23:59:59.999999");
    EXPECT_EQ(as_text(qv_date_time::from_s(86400)), "1970-Jan-02 00:00:00");
    EXPECT_EQ(as_text(qv_date_time::from_milli_seconds_2010(-1000)), "2009-Dec-31 23:59:59");
    EXPECT_EQ(as_text(qv_date_time::from_micro_seconds_2010(7)), "2010-Jan-01 00:00:00.000007");

    // The round trip covers the epoch itself, a recent moment and a day before 1970, so negative
    // time_t values must survive too.
    for (time_t t : {time_t(0), time_t(1700000000), time_t(-86400)}) {
        const qv_date_time v = qv_date_time::from_std_time(t);
        EXPECT_EQ(qv_date_time::to_std_time(&v, false), t);
    }

    // Durations truncate the same way as moments: -1.5 ms becomes -1, not -2.
    EXPECT_EQ(qv_date_time::duration_to_ms(pt::microseconds(-1500)), -1);
    EXPECT_EQ(qv_date_time::duration_to_mcs(qv_date_time::mls_to_duration(-3)), -3000);
    EXPECT_EQ(qv_date_time::s_to_duration(90), pt::time_duration(0, 1, 30));
    EXPECT_EQ(qv_date_time::mcs_to_duration(5).total_microseconds(), 5);
}

TEST(DateTimeValue, ShiftsByDaysAndUnits) {
    qv_date_time t(2024, 2, 28, 12, 0, 0, 0, 0);
    t.add(1, 0, 0, 0, 0);
    EXPECT_EQ(as_text(t), "2024-Feb-29 12:00:00");
    // add_duration returns a shifted value and leaves t alone, so this line and the next both
    // start from 12:00 on February 29. add and add_duration_ref change their object.
    EXPECT_EQ(as_text(qv_date_time::add_duration(t, 0, -13, 0, 0, 0)), "2024-Feb-28 23:00:00");
    // Mixed signs are added part by part here, unlike in create: 12:00 plus 1 h, minus 30 min,
    // minus 1 us.
    EXPECT_EQ(as_text(qv_date_time::add_duration(t, 0, 1, -30, 0, -1)), "2024-Feb-29 12:29:59.999999");
    // Days are counted, not calendar years: 365 days back from 2024-02-29 is 2023-03-01.
    qv_date_time::add_duration_ref(t, -365, 0, 0, 0, 0);
    EXPECT_EQ(as_text(t), "2023-Mar-01 12:00:00");
    EXPECT_EQ(as_text(qv_date_time::add_seconds(-1, &t, true)), "2023-Mar-01 11:59:59");
    EXPECT_EQ(as_text(qv_date_time::add_milli_seconds(1, &t, true)), "2023-Mar-01 12:00:00.001000");
    EXPECT_EQ(as_text(qv_date_time::add_micro_seconds(1, &t, true)), "2023-Mar-01 12:00:00.000001");
}

TEST(DateTimeValue, NowReadsLocalOrUtcClock) {
    // POSIX zone strings give the offset west of UTC, so a minus sign means east.
    tz_pin tz("XYZ-3");  // three hours east of UTC, no daylight saving
    qv_date_time utc = qv_date_time::now(false);
    qv_date_time loc = qv_date_time::now(true);
    int64_t diff = loc.s_1970() - utc.s_1970();
    // The two clocks are read one after the other, so the difference may be off by a little; five
    // seconds are allowed on each side.
    EXPECT_GE(diff, 3 * 3600 - 5);
    EXPECT_LE(diff, 3 * 3600 + 5);
    // The millisecond clock counts the local wall-clock time.
    int64_t ms = qv_date_time::ms_1970(nullptr, true);
    EXPECT_LE(std::llabs(ms - qv_date_time::now(true).ms_1970()), 5000);
    EXPECT_GE(std::llabs(ms - qv_date_time::ms_1970(nullptr, false)), 3 * 3600 * 1000 - 5000);
    qv_date_time t;
    t.to_now(false);
    EXPECT_FALSE(t.initial());
    qv_date_time fixed(2024, 1, 1, 0, 0, 0, 0, 0);
    // A value passed by pointer is returned as it is. The local flag matters when the pointer is
    // null and the clock is read, so the pinned three hours must not show up here.
    EXPECT_EQ(qv_date_time::time(&fixed, true), fixed);
}

TEST(DateTimeValue, ToLocalFollowsDaylightSavingOfTheMoment) {
    tz_pin tz(tz_berlin);
    // 2024-03-31 01:00 UTC is the change to summer time in Berlin: 02:00 CET becomes 03:00 CEST.
    qv_date_time before(2024, 3, 31, 0, 59, 59, 0, 0);
    // One second later in UTC, but the local clock jumps from 01:59:59 to 03:00:00. The offset
    // must come from the converted moment, not from the current date.
    qv_date_time after(2024, 3, 31, 1, 0, 0, 0, 0);
    EXPECT_EQ(as_text(qv_date_time::to_local(before)), "2024-Mar-31 01:59:59");
    EXPECT_EQ(as_text(qv_date_time::to_local(after)), "2024-Mar-31 03:00:00");
    // And back to winter time on 2024-10-27 01:00 UTC, with the sub-second part carried over.
    qv_date_time autumn(2024, 10, 27, 0, 59, 59, 250, 0);
    autumn.to_local();
    EXPECT_EQ(as_text(autumn), "2024-Oct-27 02:59:59.250000");
    // One second after 00:59:59 UTC the local clock falls back from 02:59:59 to 02:00:00. Local
    // times in that hour occur twice, so they do not identify a single moment.
    EXPECT_EQ(as_text(qv_date_time::to_local(qv_date_time(2024, 10, 27, 1, 0, 0, 0, 0))), "2024-Oct-27 02:00:00");
    // The epoch falls in winter, when Berlin is one hour ahead of UTC.
    EXPECT_EQ(qv_date_time::to_local_mcs(0), 3600LL * 1000000);
}

TEST(DateTimeValue, ToLocalRefusesMomentsBefore1970) {
    tz_pin tz("UTC0");
    try {
        // One second before the epoch is already refused, even in a zone with no offset.
        qv_date_time::to_local(qv_date_time(1969, 12, 31, 23, 59, 59, 0, 0));
        // Without this line the test would pass silently if nothing were thrown.
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Cannot convert dates prior to Jan 1, 1970");
    }
}

TEST(DateTimeValue, UtcOffsetAndToUtcUndoToLocal) {
    tz_pin tz("XYZ+5:30");  // five and a half hours west of UTC
    EXPECT_EQ(qv_date_time::utc_offset_duration(), -pt::time_duration(5, 30, 0));
    // The hours are truncated toward zero: -5.5 becomes -5. Code that needs the half hour has to
    // use the duration or the seconds.
    EXPECT_EQ(qv_date_time::utc_offset_hours(), -5);
    // This has to be the first measurement in the process. A call made earlier under another zone
    // would fix that zone's value and fail the test.
    EXPECT_EQ(qv_date_time::utc_offset_seconds(), -(5 * 3600 + 30 * 60));
    const qv_date_time utc(2024, 6, 1, 12, 0, 0, 0, 7);
    EXPECT_EQ(qv_date_time::to_utc(qv_date_time::to_local(utc)), utc);
    // West of UTC the local clock is behind, so going to UTC adds 19800 s, the reverse of the
    // negative offset above.
    EXPECT_EQ(qv_date_time::to_utc_mcs(0), int64_t(5 * 3600 + 30 * 60) * 1000000);
    qv_date_time not_set;
    not_set.to_utc();
    EXPECT_TRUE(not_set.initial());
    // The seconds keep their first measurement for the life of the process.
    tz_pin other("UTC0");
    EXPECT_EQ(qv_date_time::utc_offset_seconds(), -(5 * 3600 + 30 * 60));
}
