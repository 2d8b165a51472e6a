// Reading numbers back from the narrow string, with the caller's default for anything else.
#include "liball/std/gtstring.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The text must open with a sign, a point or a digit: no leading blanks, no bare "inf".
bool opens_number(const std::string& s) {
    if (s.empty()) return false;
    // isdigit needs the value of an unsigned char; a plain char above 127 could be negative.
    const unsigned char c = static_cast<unsigned char>(s[0]);
    return c == '+' || c == '-' || c == '.' || isdigit(c);
}

// Text behind the number is ignored, so "12abc" reads as 12; a lone "+" fails because the
// conversion does not move end. The strto functions set errno only on failure, hence the reset
// before the call. value may be overwritten even when the answer is false, so callers must return
// their default then.
template <typename T, typename F>
bool read_number(const std::string& s, F convert, T& value) {
    if (!opens_number(s)) return false;
    char* end = nullptr;
    errno = 0;
    value = convert(s.c_str(), &end);
    return end != s.c_str() && errno != ERANGE;
}

}  // namespace

template <typename C>
int gtstring<C>::to_int(int default_value) const requires narrow {
    long v = 0;
    if (!read_number(
            s_, [](const char* p, char** e) { return strtol(p, e, 10); }, v))
        return default_value;
    // Where long is wider than int, 3000000000 converts without ERANGE and is turned down only
    // here.
    if (v < INT_MIN || v > INT_MAX) return default_value;
    return static_cast<int>(v);
}

template <typename C>
long long gtstring<C>::to_int64(long long default_value) const requires narrow {
    long long v = 0;
    if (!read_number(
            s_, [](const char* p, char** e) { return strtoll(p, e, 10); }, v))
        return default_value;
    return v;
}

template <typename C>
unsigned long long gtstring<C>::to_uint64(unsigned long long default_value) const requires narrow {
    unsigned long long v = 0;
    if (!read_number(
            s_, [](const char* p, char** e) { return strtoull(p, e, 10); }, v))
        return default_value;
    return v;
}

// strtod takes the decimal sign from the C locale and also knows hexadecimal: "0x10" is 16 here
// but 0 in to_int, which stops at the x.
template <typename C>
double gtstring<C>::to_dbl(double default_value) const requires narrow {
    double v = 0;
    if (!read_number(
            s_, [](const char* p, char** e) { return strtod(p, e); }, v))
        return default_value;
    return v;
}

template int gtstring<char>::to_int(int) const;
template long long gtstring<char>::to_int64(long long) const;
template unsigned long long gtstring<char>::to_uint64(unsigned long long) const;
template double gtstring<char>::to_dbl(double) const;
