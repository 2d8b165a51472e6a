#pragma once
// The Windows-style system-time record, with its text forms and second counts.
#include <cstdint>

#include "liball/std/qv_mfc_str.h"

struct _SYSTEMTIME {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;  // 0 = Sunday
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// "YYYY-MM-DD hh:mm:ss.mmm", or "hh:mm:ss.mmm" with time_only, of the record or of the local time now.
qv_mfc_str systime_to_ISO8601(const _SYSTEMTIME* st, bool time_only);
// Fills st from a 23-character text in the form above (separators are not checked); false, st unchanged,
// for another length or a field out of its range.
bool parse_ISO8601_time(_SYSTEMTIME& st, const qv_mfc_str& text);
// Seconds from the record to now, both local time; 0 when either cannot be converted.
int64_t systime_diff_now_seconds(const _SYSTEMTIME& st);
// Seconds since 2010-01-01 00:00:00 local time of the record (or of now); 0 when it cannot be converted.
int32_t Seconds2010(const _SYSTEMTIME* st);
// Milliseconds since 2005-01-01 00:00:00 local time of the record (or of now); 0 when it cannot be converted.
int64_t millseconds_2005(const _SYSTEMTIME* st);
// Fills st with the UTC time of seconds since 1970; false (year 0) for a count of 0 or less.
bool parse_ISO8601_time_sec(_SYSTEMTIME& st, long long seconds);
// The UTC time of seconds since 1970 in the strftime format (default "%Y-%m-%d %H:%M:%S"); empty for
// a count of 0 or less or a text longer than 127 characters.
qv_mfc_str seconds_to_datetime(long long seconds, const qv_mfc_str& fmt);
// The local time now in the strftime format (default "%Y-%m-%d %H:%M:%S").
qv_mfc_str now_datetime_str(const qv_mfc_str& fmt);
