#pragma once
// qv_date_time: a calendar moment with microsecond resolution, built on the date library's ptime.
// Most operations come twice: a member working on the value, and a static taking (const qv_date_time* t, bool local)
// where a null t stands for the current time, read as local wall-clock time (local true) or as UTC (local false).
#include <cstdint>
#include <ctime>

#include <boost/date_time/posix_time/posix_time_types.hpp>

class qv_date_time : public boost::posix_time::ptime {
public:
    using ptime = boost::posix_time::ptime;
    using time_duration = boost::posix_time::time_duration;

    // Not-a-date-time: the not-set state.
    qv_date_time();
    qv_date_time(const ptime& p);
    // Range-tested date (the date library's errors for a bad year, month or day); the time parts are not tested
    // and may carry the moment before or past that day.
    qv_date_time(int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond);
    qv_date_time(const qv_date_time&) = default;
    qv_date_time& operator=(const qv_date_time&) = default;
    virtual ~qv_date_time();

    // Same date tests; the time of day is the date library's duration, negative as a whole when any part is.
    static qv_date_time create(int year, int month, int day, int hour, int minute, int second, int microsecond);

    void reset();
    bool initial() const;
    // Whatever the number, the value becomes not-a-date-time.
    qv_date_time& operator=(unsigned long long);

    void to_now(bool local);
    static qv_date_time now(bool local);
    static qv_date_time time(const qv_date_time* t, bool local);

    // Counts from the epochs, truncated toward zero.
    int64_t s_1970() const;
    int64_t ms_1970() const;
    int64_t mcs_1970() const;
    int64_t s_2010() const;
    int64_t ms_2010() const;
    int64_t mcs_2010() const;
    static int64_t s_1970(const qv_date_time* t, bool local);
    static int64_t ms_1970(const qv_date_time* t, bool local);
    static int64_t mcs_1970(const qv_date_time* t, bool local);
    static int64_t s_2010(const qv_date_time* t, bool local);
    static int64_t ms_2010(const qv_date_time* t, bool local);
    static int64_t mcs_2010(const qv_date_time* t, bool local);
    static int64_t s_2020(const qv_date_time* t, bool local);
    static int64_t ms_2020(const qv_date_time* t, bool local);
    static int64_t mcs_2020(const qv_date_time* t, bool local);
    static time_t to_std_time(const qv_date_time* t, bool local);

    static qv_date_time from_s(long n);
    static qv_date_time from_mls(long n);
    static qv_date_time from_mcs(long n);
    static qv_date_time from_seconds_2010(long n);
    static qv_date_time from_milli_seconds_2010(long n);
    static qv_date_time from_micro_seconds_2010(long n);
    static qv_date_time from_std_time(const time_t& t);

    static time_duration s_to_duration(long n);
    static time_duration mls_to_duration(long n);
    static time_duration mcs_to_duration(long n);
    static int64_t duration_to_ms(const time_duration& d);
    static int64_t duration_to_mcs(const time_duration& d);

    // Shifts; a special value does not move.
    qv_date_time& add(int days, int hours, int minutes, int seconds, int microseconds);
    static void add_duration_ref(qv_date_time& t, int days, int hours, int minutes, int seconds, int microseconds);
    static qv_date_time add_duration(const qv_date_time& t, int days, int hours, int minutes, int seconds,
                                     int microseconds);
    static qv_date_time add_seconds(long n, const qv_date_time* t, bool local);
    static qv_date_time add_milli_seconds(long n, const qv_date_time* t, bool local);
    static qv_date_time add_micro_seconds(long n, const qv_date_time* t, bool local);

    // Takes the value as UTC and replaces it by the local wall-clock time of that moment (zone rules of that moment).
    void to_local();
    static qv_date_time to_local(qv_date_time t);
    static int64_t to_local_mcs(long n);
    // Takes the value as local time and shifts it back by the UTC offset.
    void to_utc();
    static qv_date_time to_utc(qv_date_time t);
    static int64_t to_utc_mcs(long n);
    static time_duration utc_offset_duration();
    static int utc_offset_seconds();
    static int utc_offset_hours();

    static const qv_date_time __epoch_1970;
    static const qv_date_time __epoch_2010;
    static const qv_date_time __epoch_2020;

    // Offset cache; 2147483647 means not measured yet.
    static int __utc_offset_seconds;
    static int __utc_offset_hours;
    static time_duration __utc_offset_duration;
};
