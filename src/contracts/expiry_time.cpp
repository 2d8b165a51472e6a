/*
 * Turns contract expiry texts into remaining hours or into one normal form, and offers small
 * helpers for time and API error texts. Both expiry functions strip separators, cut the digits out
 * by position, check the date and convert it as local time. They compare the result with the
 * current clock, so the same text can give another answer later.
 */
#include "src/contracts/expiry_time.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/contracts/text_forms.h"

namespace {

constexpr int32_t never = INT32_MAX;

std::string without(std::string s, const char* chars) {
    s.erase(std::remove_if(s.begin(), s.end(), [chars](char c) { return std::strchr(chars, c) != nullptr; }), s.end());
    return s;
}

// A field read like atoi: leading blanks and a sign allowed, stops at the first other character.
int field(const std::string& s, size_t pos, size_t len) {
    if (pos >= s.size()) return 0;
    std::string piece = s.substr(pos, len);
    long v = std::strtol(piece.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The day is not checked against its month: 20270231 passes, and mktime carries it over to 3 March
// 2027.
bool date_in_range(int year, int month, int day) {
    return year >= 2012 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

}  // namespace

time_t qv_local_time_to_t(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A negative value lets mktime work out whether summer time applies on that date.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Whole hours left, rounded down: 90 minutes give 1, while less than an hour or a past expiry
// gives 0. Text that cannot be read as a date gives INT32_MAX, so it counts as not expiring.
int32_t hours_to_expiry(const gtstring<char>& text) {
    std::string s = without(trimmed_blanks(text.str()), ".");
    if (s.size() < 8) return never;
    int year = field(s, 0, 4), month = field(s, 4, 2), day = field(s, 6, 2);
    if (!date_in_range(year, month, day)) return never;
    int hour = 0, minute = 0, second = 0;
    // A date without a time lasts for 24 hours from its midnight: at noon on 15 January,
    // "20270115" still has 12 hours.
    time_t grace = 86400;
    // Only the 17-character form "20270115 10:30:00" carries a time, hence the offsets 9, 12 and
    // 15; its expiry is exact, without the extra day.
    if (s.size() == 17) {
        hour = field(s, 9, 2);
        minute = field(s, 12, 2);
        second = field(s, 15, 2);
        grace = 0;
    }
    time_t moment = qv_local_time_to_t(year, month, day, hour, minute, second);
    if (moment == -1) return never;
    time_t now = std::time(nullptr);
    time_t end = moment + grace;
    if (now >= end) return 0;
    long long hours = static_cast<long long>(end - now) / 3600;
    return hours > never ? never : static_cast<int32_t>(hours);
}

// Rewrites text in place: "2027.01.15 10:30" is stripped to 202701151030 and, if still ahead,
// becomes "20270115 10:30:00". A date out of range leaves the stripped text behind; the other
// failures leave it empty.
bool format_and_validate_expiry_string(gtstring<char>& text) {
    std::string s = without(trimmed_blanks(text.str()), ".: ");
    if (s.size() < 12) {
        text = gtstring<char>();
        return false;
    }
    int year = field(s, 0, 4), month = field(s, 4, 2), day = field(s, 6, 2);
    if (!date_in_range(year, month, day)) {
        text = gtstring<char>(s);
        return false;
    }
    int hour = field(s, 8, 2), minute = field(s, 10, 2);
    int second = s.size() >= 14 ? field(s, 12, 2) : 0;
    time_t moment = qv_local_time_to_t(year, month, day, hour, minute, second);
    std::tm tm{};
    if (moment != -1 && moment > std::time(nullptr) && localtime_r(&moment, &tm)) {
        char buf[32];
        if (std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm) > 0) {
            text = gtstring<char>(buf);
            return true;
        }
    }
    text = gtstring<char>();
    return false;
}

gtstring<char> zorbex_now_str(const char* format) {
    time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return {};
    char buf[128];
    size_t n;
    if (format && *format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
    } else {
        n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    }
    // strftime returns 0 when the result does not fit the buffer, which gives an empty text here.
    return gtstring<char>(buf, n);
}

int time_digit_str_to_int(const gtstring<char>& text) {
    std::string s = text.str();
    // A lone "0" becomes empty here, which field reads as 0.
    if (!s.empty() && s[0] == '0') s.erase(0, 1);
    return field(s, 0, std::string::npos);
}

bool is_important_api_error(const gtstring<char>& text, int code) {
    std::string s = trimmed_blanks(text.str());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Anything without these two phrases counts as important, even an empty text; they are in
    // lower case to match the lowered input.
    return s.find("already being cancelled") == std::string::npos &&
           s.find("no such order mdfarm") == std::string::npos;
}
