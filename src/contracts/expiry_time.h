#pragma once
// Time functions around the broker's expiry texts. They work in the process's local time zone.
#include <cstdint>
#include <ctime>

#include "liball/std/gtstring.h"

// Whole hours from now until the expiry ("YYYYMMDD" or "YYYYMMDD HH:MM:SS", points allowed in the date);
// 0 once it has passed; 2147483647 when the text cannot be read. A date alone expires at the end of its day.
int32_t hours_to_expiry(const gtstring<char>& text);

// Rewrites text into "%Y%m%d %H:%M:%S" when it names a valid moment in the future and returns true. Otherwise
// returns false and empties the text, except that a text whose date fields are out of range stays stripped.
bool format_and_validate_expiry_string(gtstring<char>& text);

// The current local time through strftime; "%Y%m%d_%H%M%S" when no format is given; at most 127 characters.
gtstring<char> zorbex_now_str(const char* format = nullptr);

// Local calendar fields (month 1 to 12) to seconds since 1970; -1 when the moment cannot be represented.
time_t qv_local_time_to_t(int year, int month, int day, int hour, int minute, int second);

// Reads a two-digit field such as "07": one leading "0" dropped, the rest read as a decimal number (0 when none).
int time_digit_str_to_int(const gtstring<char>& text);

// False for broker error texts that need no attention ("already being cancelled", "no such order mdfarm").
bool is_important_api_error(const gtstring<char>& text, int code);
