/*
 * Converts a calendar record to and from text and second counts by way of the C library's tm and
 * time_t. A null record pointer stands for the present local time, which systime_or_now resolves
 * before anything else is computed. Differences and counts from a base year go through
 * local_seconds and therefore through mktime in the local zone. The functions that take seconds
 * since 1970 use gmtime_r instead, so their results are UTC and must not be mixed with the local
 * ones.
 */
#include "liball/std/system_time.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// All eight fields from a broken-down time and a millisecond count.
void fill_from(_SYSTEMTIME& st, const tm& t, long milliseconds) {
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    st.wMilliseconds = static_cast<uint16_t>(milliseconds);
}

// Copies the given record, or reads the clock when the pointer is null. If localtime_r fails, the
// result keeps its zero fields.
_SYSTEMTIME systime_or_now(const _SYSTEMTIME* st) {
    if (st) return *st;
    _SYSTEMTIME now;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    // Integer division cuts the nanoseconds down to whole milliseconds: 123999999 gives 123, so
    // the field stays within 0 to 999.
    if (localtime_r(&ts.tv_sec, &t)) fill_from(now, t, ts.tv_nsec / 1000000);
    return now;
}

// The record as local time in seconds since 1970; false when mktime cannot convert it.
bool local_seconds(const _SYSTEMTIME& st, time_t& out) {
    tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    // A negative flag lets mktime work out whether daylight saving applies on that date. A fixed 0
    // would move summer times by the zone's daylight shift.
    t.tm_isdst = -1;
    out = mktime(&t);
    return out != static_cast<time_t>(-1);
}

// Midnight of 1 January of the year, local time, as the base that the counts are taken from.
bool local_seconds(int year, time_t& out) {
    _SYSTEMTIME st;
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = 1;
    st.wDay = 1;
    return local_seconds(st, out);
}

// strtol of the characters [from, from + n), as the fixed-width fields are read.
long field(const std::string& text, size_t from, size_t n) {
    // substr throws when from lies past the end, so the text's length must be checked before the
    // first field is read.
    const std::string part = text.substr(from, n);
    return strtol(part.c_str(), nullptr, 10);
}

// The month must already be known to be 1 to 12, as it indexes the table. February has 29 days in
// 2000 and 2024, but 28 in 1900.
int days_in_month(long year, long month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The format is the caller's by design; strftime cannot overrun the buffer whatever it holds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
qv_mfc_str format_tm(const tm& t, const qv_mfc_str& fmt) {
    static const char* const default_format = "%Y-%m-%d %H:%M:%S";
    char buf[128] = {};
    // strftime returns 0 when the text and its closing zero do not fit, and the buffer's content
    // is then unspecified, so an empty text is returned instead.
    if (strftime(buf, sizeof buf, fmt.empty() ? default_format : fmt.c_str(), &t) == 0) return qv_mfc_str();
    return qv_mfc_str(buf);
}
#pragma GCC diagnostic pop

}  // namespace

qv_mfc_str systime_to_ISO8601(const _SYSTEMTIME* st, bool time_only) {
    const _SYSTEMTIME t = systime_or_now(st);
    qv_mfc_str r;
    if (time_only) r.FormatV("%02d:%02d:%02d.%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    else
        r.FormatV("%04d-%02d-%02d %02d:%02d:%02d.%03d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                  t.wMilliseconds);
    return r;
}

bool parse_ISO8601_time(_SYSTEMTIME& st, const qv_mfc_str& text) {
    if (text.length() != 23) return false;
    const std::string& s = text.str();
    const long year = field(s, 0, 4), month = field(s, 5, 2), day = field(s, 8, 2), hour = field(s, 11, 2),
               minute = field(s, 14, 2), second = field(s, 17, 2), ms = field(s, 20, 3);
    // A field out of its range is refused instead of stored, as a record that mktime would shift.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || ms < 0 || ms > 999)
        return false;
    // Assignment starts only after every field has passed. wDayOfWeek is not derived from the date
    // and keeps the value it had.
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    st.wMilliseconds = static_cast<uint16_t>(ms);
    return true;
}

int64_t systime_diff_now_seconds(const _SYSTEMTIME& st) {
    time_t then = 0, now = 0;
    // Positive for a record in the past: one from a minute ago gives 60.
    if (!local_seconds(st, then) || !local_seconds(systime_or_now(nullptr), now)) return 0;
    return static_cast<int64_t>(now) - static_cast<int64_t>(then);
}

int32_t Seconds2010(const _SYSTEMTIME* st) {
    time_t t = 0, base = 0;
    if (!local_seconds(systime_or_now(st), t) || !local_seconds(2010, base)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(t) - static_cast<int64_t>(base));
}

int64_t millseconds_2005(const _SYSTEMTIME* st) {
    // Resolved once, so that the seconds and the milliseconds added below come from the same clock
    // reading.
    const _SYSTEMTIME r = systime_or_now(st);
    time_t t = 0, base = 0;
    if (!local_seconds(r, t) || !local_seconds(2005, base)) return 0;
    // 2005-01-01 00:00:01.250 gives 1 * 1000 + 250 = 1250.
    return (static_cast<int64_t>(t) - static_cast<int64_t>(base)) * 1000 + r.wMilliseconds;
}

bool parse_ISO8601_time_sec(_SYSTEMTIME& st, long long seconds) {
    // Cleared before the check so that a refused count leaves year 0 as a mark; the other fields
    // then keep their old values.
    st.wYear = 0;
    if (seconds <= 0) return false;
    const time_t t = static_cast<time_t>(seconds);
    tm b{};
    if (!gmtime_r(&t, &b)) return false;
    fill_from(st, b, 0);
    return true;
}

qv_mfc_str seconds_to_datetime(long long seconds, const qv_mfc_str& fmt) {
    if (seconds <= 0) return qv_mfc_str();
    const time_t t = static_cast<time_t>(seconds);
    tm b{};
    if (!gmtime_r(&t, &b)) return qv_mfc_str();
    return format_tm(b, fmt);
}

qv_mfc_str now_datetime_str(const qv_mfc_str& fmt) {
    const time_t t = time(nullptr);
    tm b{};
    if (!localtime_r(&t, &b)) return qv_mfc_str();
    return format_tm(b, fmt);
}
