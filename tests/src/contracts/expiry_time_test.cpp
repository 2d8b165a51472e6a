/*
 * Checks how expiry texts become whole hours left, and how they are normalised and validated in
 * place. Most inputs are stamped relative to the current time by local_stamp, so the expected
 * values do not age. The fixture fixes the time zone before each test because both the stamps and
 * the code under test read local time.
 */
#include "src/contracts/expiry_time.h"

#include <gtest/gtest.h>

#include "tests/src/contracts/local_zone.h"

class ExpiryTime : public ::testing::Test {
protected:
    void SetUp() override { fix_test_time_zone(); }
};

TEST_F(ExpiryTime, HoursLeftUntilAStampedExpiry) {
    // Hours are rounded down. The extra 120 seconds keep the answer at 30 although a moment passes
    // between making the stamp and reading it.
    EXPECT_EQ(hours_to_expiry(local_stamp(30 * 3600 + 120, true)), 30);
    EXPECT_EQ(hours_to_expiry(local_stamp(3600 + 600, true)), 1);
    EXPECT_EQ(hours_to_expiry(local_stamp(59 * 60, true)), 0);
    // A past expiry gives 0, not a negative count.
    EXPECT_EQ(hours_to_expiry(local_stamp(-3600, true)), 0);
    // Blanks and line ends around the text are ignored.
    EXPECT_EQ(hours_to_expiry(" \t" + local_stamp(30 * 3600 + 120, true) + "\r\n"), 30);
}

TEST_F(ExpiryTime, DateAloneLastsUntilTheEndOfItsDay) {
    // The answer depends on the time of day, so only its range can be checked: at 15:30 it is 8.
    int today = hours_to_expiry(local_stamp(0, false));
    EXPECT_GE(today, 0);
    EXPECT_LE(today, 23);
    EXPECT_EQ(hours_to_expiry(local_stamp(-86400 * 2, false)), 0);
    std::string plain = local_stamp(86400 * 10, false);
    std::string dotted = plain.substr(0, 4) + "." + plain.substr(4, 2) + "." + plain.substr(6, 2);
    EXPECT_EQ(hours_to_expiry(dotted), hours_to_expiry(plain));
}

TEST_F(ExpiryTime, UnreadableExpiriesAreInfinitelyFar) {
    // The largest 32-bit int stands for "no usable expiry". Even 20110321, a real calendar date,
    // gets it, whereas a date two days back gives 0.
    for (const char* text :
         {"", "2025031", "20110321", "20251321", "20250332", "20250300", "abcdefgh", "<&;=>xyz", "2025-03-21"})
        EXPECT_EQ(hours_to_expiry(text), 2147483647) << text;
}

TEST_F(ExpiryTime, FormatAndValidate) {
    std::string day = local_stamp(86400 * 5, false);
    gtstring<char> text(day + " 23:59");
    EXPECT_TRUE(format_and_validate_expiry_string(text));
    EXPECT_EQ(text, day + " 23:59:00");

    // Hour, minute and second overflow into the next unit.
    gtstring<char> overflow(day + " 23:59:75");
    // 75 seconds make one minute and 15 seconds, which carries 23:59 over midnight to 00:00:15.
    // The substr skips the eight date digits and the blank.
    EXPECT_TRUE(format_and_validate_expiry_string(overflow));
    EXPECT_EQ(overflow.str().substr(9), "00:00:15");

    // The argument is also the output: a time already past empties it.
    gtstring<char> past(local_stamp(-86400 * 5, false) + " 12:00");
    EXPECT_FALSE(format_and_validate_expiry_string(past));
    EXPECT_TRUE(past.empty());

    gtstring<char> short_text("20991231 1");  // 11 characters once the blank is gone
    EXPECT_FALSE(format_and_validate_expiry_string(short_text));
    EXPECT_TRUE(short_text.empty());

    // A false result does not always empty the text. Here the separators are gone but the digits
    // remain, so callers must go by the return value.
    gtstring<char> bad_month("2099.13.01 12:00");
    EXPECT_FALSE(format_and_validate_expiry_string(bad_month));
    EXPECT_EQ(bad_month, "209913011200");
}

TEST_F(ExpiryTime, SmallHelpers) {
    EXPECT_EQ(time_digit_str_to_int("07"), 7);
    EXPECT_EQ(time_digit_str_to_int("0"), 0);
    EXPECT_EQ(time_digit_str_to_int("12"), 12);
    EXPECT_EQ(time_digit_str_to_int("x"), 0);

    EXPECT_FALSE(is_important_api_error("  Order Already Being Cancelled now ", 161));
    EXPECT_FALSE(is_important_api_error("No such order MDFARM", 0));
    EXPECT_TRUE(is_important_api_error("Order rejected", 201));
    // An empty message still counts as important.
    EXPECT_TRUE(is_important_api_error("", 0));

    EXPECT_EQ(zorbex_now_str().size(), 15u);
    EXPECT_EQ(zorbex_now_str("%Y").size(), 4u);
    // 1735689600 is midnight UTC on that day; Berlin gets there 3600 seconds earlier. Months count
    // from 1.
    EXPECT_EQ(qv_local_time_to_t(2025, 1, 1, 0, 0, 0), 1735686000);  // midnight in Berlin (UTC+1)
}
