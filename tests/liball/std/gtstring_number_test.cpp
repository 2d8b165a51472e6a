// Reading numbers back from text, with the caller's default for anything that is not one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "liball/std/gtstring.h"

using gs = gtstring<char>;

TEST(GtstringNumber, Integers) {
    struct row {
        const char* text;
        int i;
        long long ll;
        unsigned long long ull;
    };
    // The defaults differ from one another and from the parsed results, so a returned default
    // cannot be mistaken for a value.
    const int d = -7;
    const long long dl = -77;
    const unsigned long long du = 777;
    // Range is judged per type: 2147483648 is too big for int but fits the 64-bit readers. A minus
    // sign wraps in the unsigned reader, so "-1" gives the largest value. Trailing letters are
    // ignored, but a leading space gives the default.
    const row rows[] = {
        {"12", 12, 12, 12},
        {"12abc", 12, 12, 12},
        {"+5", 5, 5, 5},
        {"-1", -1, -1, 18446744073709551615ULL},
        {"2147483647", 2147483647, 2147483647, 2147483647},
        {"2147483648", d, 2147483648LL, 2147483648ULL},
        {"-2147483649", d, -2147483649LL, 18446744071562067967ULL},
        {"9223372036854775808", d, dl, 9223372036854775808ULL},
        {"18446744073709551616", d, dl, du},
        {" 12", d, dl, du},
        {"abc", d, dl, du},
        {"", d, dl, du},
        {".5", d, dl, du},
        {"-", d, dl, du},
    };
    for (const auto& r : rows) {
        gs s(r.text);
        EXPECT_EQ(s.to_int(d), r.i) << r.text;
        EXPECT_EQ(s.to_int64(dl), r.ll) << r.text;
        EXPECT_EQ(s.to_uint64(du), r.ull) << r.text;
    }
}

TEST(GtstringNumber, Doubles) {
    struct row {
        const char* text;
        double want;
    };
    const double d = -1.25;
    // Values too large or too small for a double give the default, and hexadecimal is read, so
    // "0x10" is 16.
    const row rows[] = {
        {".5", 0.5}, {"1e3", 1000}, {"-2.5x", -2.5}, {"0x10", 16}, {"1e-400", d}, {"1e400", d},
        {"inf", d},  {" 1", d},     {"", d},         {"x1", d},    {"+", d},
    };
    for (const auto& r : rows) EXPECT_EQ(gs(r.text).to_dbl(d), r.want) << r.text;
    // Infinity is accepted with a sign, while plain "inf" above gives the default.
    EXPECT_EQ(gs("-inf").to_dbl(d), -std::numeric_limits<double>::infinity());
    // NaN is unequal to itself, so it cannot be checked by comparison as in the table.
    EXPECT_TRUE(std::isnan(gs("+nan").to_dbl(d)));
}
