#pragma once
// qv_date_time: a calendar moment with microsecond resolution, built on the date library's ptime.
// Most operations come twice: a member working on the value, and a static taking (const qv_date_time* t, bool local)
// where a null t stands for the current time, read as local wall-clock time (local true) or as UTC (local false).
#include <cstdint>
#include <ctime>
#include <locale>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "liball/std/gtstring.h"
#include "liball/std/qv_type_to_ptr.h"
#include "liball/std/qv_type_to_type.h"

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

    // Text forms. Formats are named by their index in the process-wide format table (12 log time stamps, 20 and 22
    // database date-times, 2 contract dates, 24 execution ids); entry 36 is the fallback entry.
    using facet_strings_map = qv_type_to_type<int, gtstring<char>>;
    using facet_locale_map = qv_type_to_ptr<int, const std::locale>;

    static gtstring<char> format_a(const qv_date_time* t, const gtstring<char>& fmt, bool local);
    gtstring<char> format_a(const gtstring<char>& fmt) const;
    static gtstring<char> format(const qv_date_time* t, const gtstring<char>& fmt, bool local);
    gtstring<char> format(const gtstring<char>& fmt) const;
    static gtstring<wchar_t> format_w(const qv_date_time* t, const gtstring<char>& fmt, bool local);
    gtstring<wchar_t> format_w(const gtstring<char>& fmt) const;
    // Empty text for an index outside 0..35, a not-set value or any failure.
    static gtstring<char> format_idx_a(const qv_date_time* t, int idx, bool local);
    gtstring<char> format_idx_a(int idx) const;
    gtstring<char> format_idx(int idx) const;
    // Reads the clock as UTC whatever the flag says.
    static gtstring<char> format_idx(const qv_date_time* t, int idx, bool local);
    static gtstring<wchar_t> format_idx_w(const qv_date_time* t, int idx, bool local);
    gtstring<wchar_t> format_idx_w(int idx) const;
    static gtstring<char> format_simple_a(const qv_date_time* t, bool local);
    static gtstring<char> format_simple(const qv_date_time* t, bool local);
    gtstring<char> format_simple_a() const;
    gtstring<char> format_simple() const;
    static gtstring<wchar_t> format_simple_w(const qv_date_time* t, bool local);
    gtstring<wchar_t> format_simple_w() const;
    static gtstring<char> format_iso_a(const qv_date_time* t, bool local);
    gtstring<char> format_iso_a() const;
    gtstring<char> format_iso() const;
    // Reads the clock as local time whatever the flag says.
    static gtstring<char> format_iso(const qv_date_time* t, bool local);
    static gtstring<wchar_t> format_iso_w(const qv_date_time* t, bool local);
    gtstring<wchar_t> format_iso_w() const;
    static gtstring<char> str_from_mcc(long n);
    static gtstring<char> str_iso_from_mcc(long n);
    gtstring<char> week_day_str_a(bool abbreviated) const;
    gtstring<char> week_day_str(bool abbreviated) const;

    // Parsing leaves the value unchanged when the text cannot be read; each returns the value it wrote to.
    qv_date_time& parse(const gtstring<char>& text, const gtstring<char>& fmt);
    static qv_date_time& parse(qv_date_time& t, const gtstring<char>& text, const gtstring<char>& fmt);
    qv_date_time& parse_idx(const gtstring<char>& text, int idx);
    static qv_date_time& parse_idx(qv_date_time& t, const gtstring<char>& text, int idx);
    static qv_date_time& parse_idx_a(qv_date_time& t, const gtstring<char>& text, int idx);
    static qv_date_time& parse_idx_w(qv_date_time& t, const gtstring<wchar_t>& text, int idx);
    qv_date_time& parse_simple(const gtstring<char>& text);
    static qv_date_time& parse_simple(qv_date_time& t, const gtstring<char>& text);
    qv_date_time& parse_iso(const gtstring<char>& text);
    static qv_date_time& parse_iso(qv_date_time& t, const gtstring<char>& text);

    // The table and its locales, built on first use.
    static facet_strings_map* map_facet_strings();
    static facet_locale_map* map_format_facet();
    static facet_locale_map* map_parse_facet();
    static std::locale* create_format_locale(const gtstring<char>& fmt);
    static std::locale* create_parse_locale(const gtstring<char>& fmt);
    static const std::locale* get_format_facet(int idx);
    static const std::locale* get_parse_facet(int idx);
    static gtstring<char> get_facet_string(int idx);
    static bool add_facet(const gtstring<char>& fmt, int idx);
    // Drops the three tables; the next use builds them again from the built-in entries.
    static void deallocate();

    static facet_strings_map* __map_facet_strings;
    static facet_locale_map* __map_format_facet;
    static facet_locale_map* __map_parse_facet;
    static const gtstring<char> qv_date_time_default_facet_str;

    static const qv_date_time __epoch_1970;
    static const qv_date_time __epoch_2010;
    static const qv_date_time __epoch_2020;

    // Offset cache; 2147483647 means not measured yet.
    static int __utc_offset_seconds;
    static int __utc_offset_hours;
    static time_duration __utc_offset_duration;
};
