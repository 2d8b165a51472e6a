/*
 * Fixes the texts that qv_date_time writes and reads through its numbered format table, free
 * formats and the simple and ISO forms. The table is static and shared by the whole process: it is
 * built at first use, add_facet changes it, and deallocate drops it so that the next use builds
 * the standard entries again. Tests that change it therefore have to restore it. Narrow and wide
 * forms go through separate paths that differ for unknown indexes and unset values, so both are
 * tested.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "liball/std/date_time_qv.h"
#include "tests/liball/std/tz_pin.h"

namespace {

// The 250 milliseconds and 0 microseconds show up as .250000 in formats with a fraction, and
// disappear in those without.
const qv_date_time sample(2024, 3, 5, 14, 7, 9, 250, 0);  // a Tuesday

std::string s(const gtstring<char>& g) { return g.str(); }

}  // namespace

TEST(DateTimeFormat, EveryTableEntryFormatsTheSampleMoment) {
    // The position in this array is the table index. Some entries give the same text for this
    // moment, such as 23 and 28 or 13 and 17, yet they are separate entries and can be replaced
    // one by one.
    const char* expected[] = {
        "2024-Mar-05 14:07:09.250000",            // 0
        "20240305 14:07:09.250000",               // 1
        "20240305 14:07:09",                      // 2
        "2024Mar05 14:07:09.250000",              // 3
        "20240305 14:07:09250000",                // 4
        "05.03.2024 14:07:09",                    // 5
        "05.03.2024 14:07:09.250000",             // 6
        "05.Mar.2024 14:07:09",                   // 7
        "05.Mar.2024 14:07:09.250000",            // 8
        "09.250000 05.Mar.2024 14:07:09",         // 9
        "09.250000 05.Mar.2024 14:07:09.250000",  // 10
        "Tue 2024-Mar-05 14:07:09",               // 11
        "Tue 2024-Mar-05 14:07:09.250000",        // 12
        "Tue 20240305 14:07:09",                  // 13
        "Tue 20240305 14:07:09.250000",           // 14
        "2024/03/05 14:07:09",                    // 15
        "2024/03/05 14:07:09.250000",             // 16
        "Tue 20240305 14:07:09",                  // 17
        "2024/Mar/05 14:07:09",                   // 18
        "2024/Mar/05 14:07:09.250000",            // 19
        "2024-03-05 14:07:09",                    // 20
        "20240305-140709",                        // 21
        "2024-03-05 14:07:09.250000",             // 22
        "20240305",                               // 23
        "Tue Mar-05 14:07:09.250000",             // 24
        "2024-03-05T14:07:09.250000",             // 25
        "2024-Mar-05",                            // 26
        "2024-03-05",                             // 27
        "20240305",                               // 28
        "2024Mar05",                              // 29
        "Tue 2024Mar05",                          // 30
        "Tue 20240305",                           // 31
        "Tue 2024-Mar-05",                        // 32
        "Tue 2024-03-05",                         // 33
        "14:07:09.250000",                        // 34
        "14:07:09",                               // 35
    };
    for (int idx = 0; idx < 36; ++idx) {
        EXPECT_EQ(s(sample.format_idx_a(idx)), expected[idx]) << "index " << idx;
        EXPECT_EQ(s(qv_date_time::format_idx_a(&sample, idx, true)), expected[idx]) << "index " << idx;
        // Compares the lookup function with the table itself; a missing entry would show up as the
        // question mark.
        EXPECT_EQ(s(qv_date_time::get_facet_string(idx)), s(qv_date_time::map_facet_strings()->get(idx, "?")));
    }
    // Index 36 is the fallback entry, also returned for numbers the table does not know.
    EXPECT_EQ(s(qv_date_time::get_facet_string(36)), "%Y-%b-%d %H:%M:%s");
}

TEST(DateTimeFormat, IndexLimitsAndNotSetValues) {
    // The narrow indexed form names only 0..35; the wide one falls back to entry 36.
    EXPECT_EQ(s(sample.format_idx_a(36)), "");
    EXPECT_EQ(s(sample.format_idx_a(-1)), "");
    EXPECT_EQ(qv_date_time::format_idx_w(&sample, 36, true).str(), L"2024-Mar-05 14:07:09.250000");
    EXPECT_EQ(sample.format_idx_w(99).str(), L"2024-Mar-05 14:07:09.250000");
    EXPECT_EQ(sample.format_idx_w(20).str(), L"2024-03-05 14:07:09");

    const qv_date_time not_set;
    // An unset value gives an empty text in the narrow indexed form, but the words not-a-date-time
    // in the wide one and in the free, simple and ISO forms.
    EXPECT_EQ(s(not_set.format_idx_a(22)), "");
    EXPECT_EQ(not_set.format_idx_w(22).str(), L"not-a-date-time");
    EXPECT_EQ(s(not_set.format_a("%Y")), "not-a-date-time");
    EXPECT_EQ(s(not_set.format_simple_a()), "not-a-date-time");
    EXPECT_EQ(s(not_set.format_iso_a()), "not-a-date-time");
    // An unset value has no weekday to look up, so callers must check for it first or catch the
    // exception.
    EXPECT_THROW(not_set.week_day_str_a(true), std::out_of_range);
}

TEST(DateTimeFormat, FreeSimpleIsoAndWeekDayForms) {
    EXPECT_EQ(s(sample.format_a("%d/%m/%Y %H-%M")), "05/03/2024 14-07");
    EXPECT_EQ(s(qv_date_time::format(&sample, "%Y%m%d", false)), "20240305");
    EXPECT_EQ(sample.format_w("%H:%M").str(), L"14:07");
    // Has no fraction, and the simple and ISO forms then leave it out completely; with a fraction
    // they write six digits.
    const qv_date_time whole(2024, 3, 5, 14, 7, 9, 0, 0);
    EXPECT_EQ(s(whole.format_simple_a()), "2024-Mar-05 14:07:09");
    EXPECT_EQ(s(sample.format_simple()), "2024-Mar-05 14:07:09.250000");
    EXPECT_EQ(s(whole.format_iso_a()), "20240305T140709");
    EXPECT_EQ(s(sample.format_iso()), "20240305T140709.250000");
    EXPECT_EQ(sample.format_iso_w().str(), L"20240305T140709.250000");
    EXPECT_EQ(s(qv_date_time::str_from_mcc(0)), "1970-Jan-01 00:00:00");
    // The count is in microseconds since the start of 1970, so 1500000 is one and a half seconds.
    EXPECT_EQ(s(qv_date_time::str_iso_from_mcc(1500000)), "19700101T000001.500000");
    EXPECT_EQ(s(sample.week_day_str_a(true)), "Tue");
    EXPECT_EQ(s(sample.week_day_str(false)), "Tuesday");
}

TEST(DateTimeFormat, CurrentTimeFormsFollowTheirClock) {
    // In this POSIX notation the minus sign means east of Greenwich, so local time is seven hours
    // ahead of UTC.
    tz_pin tz("XYZ-7");  // far enough from UTC that local and UTC texts differ in the hour
    const std::string local_hour = s(qv_date_time::format_idx_a(nullptr, 35, true)).substr(0, 2);
    const std::string utc_hour = s(qv_date_time::format_idx_a(nullptr, 35, false)).substr(0, 2);
    EXPECT_NE(local_hour, utc_hour);
    EXPECT_EQ(s(qv_date_time::now(true).format_idx_a(35)).substr(0, 2), local_hour);
    // The static format_idx reads UTC and the static format_iso local time, whatever flag they get.
    EXPECT_EQ(s(qv_date_time::format_idx(nullptr, 35, true)).substr(0, 2), utc_hour);
    // The hour starts at position 9 in the ISO form, after eight date digits and the T; in entry
    // 35 it starts at 0.
    EXPECT_EQ(s(qv_date_time::format_iso(nullptr, false)).substr(9, 2), local_hour);
    // The current time cannot be compared as text, but the fields of this entry have fixed widths,
    // so the length can.
    EXPECT_EQ(s(qv_date_time::format_idx_a(nullptr, 12, true)).size(),
              std::string("Tue 2024-Mar-05 14:07:09.250000").size());
}

TEST(DateTimeFormat, ParsingByIndexAndFormat) {
    struct row {
        int idx;
        const char* text;
        const char* expected;
    };
    // A format without a date gives the first day of the year 1400, the earliest date the Boost
    // calendar knows. A missing fraction is accepted as zero, while a fraction or other text
    // beyond the end of the format is ignored.
    const row rows[] = {
        {20, "2024-03-05 14:07:09", "2024-Mar-05 14:07:09"},
        {22, "2024-03-05 14:07:09.250000", "2024-Mar-05 14:07:09.250000"},
        {25, "2024-03-05T14:07:09.000001", "2024-Mar-05 14:07:09.000001"},
        {34, "14:07:09.5", "1400-Jan-01 14:07:09.500000"},
        {22, "2024-03-05 14:07:09", "2024-Mar-05 14:07:09"},
        {20, "2024-03-05 14:07:09.250000", "2024-Mar-05 14:07:09"},
        {2, "20240315", "2024-Mar-15 00:00:00"},  // fields the text does not reach stay at zero
        {2, "20240315 09:30:00", "2024-Mar-15 09:30:00"},
        {35, "14:07:09", "1400-Jan-01 14:07:09"},
        {12, "Tue 2024-Mar-05 14:07:09.250000", "2024-Mar-05 14:07:09.250000"},
        {99, "2024-Mar-05 01:02:03.000004", "2024-Mar-05 01:02:03.000004"},  // fallback entry 36
        {20, "2024-03-05 14:07:09 trailing text", "2024-Mar-05 14:07:09"},
    };
    for (const auto& r : rows) {
        qv_date_time t;
        qv_date_time::parse_idx(t, r.text, r.idx);
        // Printed in the simple form, so that one kind of expected text serves the different input
        // formats.
        EXPECT_EQ(s(t.format_simple_a()), r.expected) << r.idx << " " << r.text;
    }
    qv_date_time w;
    qv_date_time::parse_idx_w(w, L"2024-03-05 14:07:09", 20);
    EXPECT_EQ(s(w.format_simple_a()), "2024-Mar-05 14:07:09");
    qv_date_time f;
    f.parse("05/03/2024", "%d/%m/%Y");
    EXPECT_EQ(s(f.format_simple_a()), "2024-Mar-05 00:00:00");
}

TEST(DateTimeFormat, UnreadableTextLeavesTheValueUnchanged) {
    // A month and a day that do not exist, letters in place of the year, nothing at all, and plain
    // words.
    const char* bad[] = {"2024-13-05 14:07:09", "2024-04-31 10:00:00", "abcd-03-05 14:07:09", "", "garbage"};
    for (const char* text : bad) {
        qv_date_time t = sample;
        t.parse_idx(text, 20);
        EXPECT_EQ(t, sample) << text;
        // Starts unset, to show that a failed read does not leave a half-filled value behind.
        qv_date_time u;
        u.parse_idx(text, 20);
        EXPECT_TRUE(u.initial()) << text;
        qv_date_time v = sample;
        // The same object goes through both parsers, so a change made by the first would also show
        // in the check after the second.
        v.parse_simple(text);
        EXPECT_EQ(v, sample) << text;
        v.parse_iso(text);
        EXPECT_EQ(v, sample) << text;
    }
    qv_date_time t = sample;
    // 2024 is a leap year, but its February still ends on the 29th.
    t.parse("2024-02-30", "%Y-%m-%d");
    EXPECT_EQ(t, sample);
}

TEST(DateTimeFormat, SimpleAndIsoParsing) {
    qv_date_time t;
    // The digits after the point are a decimal fraction, so .25 means 250000 microseconds and not
    // 25.
    t.parse_simple("2024-03-05 14:07:09.25");
    EXPECT_EQ(t, sample);
    qv_date_time u;
    u.parse_simple("2024-Mar-05 14:07:09.250000");
    EXPECT_EQ(u, sample);
    qv_date_time v;
    v.parse_iso("20240305T140709.25");
    EXPECT_EQ(v, sample);
}

TEST(DateTimeFormat, AddedEntriesLastUntilDeallocate) {
    // The result tells whether the index was already in use: the first call adds entry 40 and
    // returns false, the second replaces it and returns true.
    EXPECT_FALSE(qv_date_time::add_facet("%Y%m%d", 40));
    EXPECT_TRUE(qv_date_time::add_facet("%Y%m%d", 40));
    EXPECT_EQ(s(qv_date_time::get_facet_string(40)), "%Y%m%d");
    EXPECT_EQ(s(qv_date_time::get_facet_string(77)), "%Y-%b-%d %H:%M:%s");
    EXPECT_EQ(sample.format_idx_w(40).str(), L"20240305");
    qv_date_time p;
    p.parse_idx("20240102", 40);
    EXPECT_EQ(s(p.format_simple_a()), "2024-Jan-02 00:00:00");
    // Replacing a built-in entry reaches both locales.
    qv_date_time::add_facet("%d|%m|%Y", 23);
    EXPECT_EQ(s(sample.format_idx_a(23)), "05|03|2024");
    // Removes entry 40 and brings the standard text of entry 23 back. Without it the changed table
    // would remain for the tests that run later in the same process.
    qv_date_time::deallocate();
    EXPECT_EQ(s(qv_date_time::get_facet_string(40)), "%Y-%b-%d %H:%M:%s");
    EXPECT_EQ(s(sample.format_idx_a(23)), "20240305");
    ASSERT_NE(qv_date_time::get_format_facet(5), nullptr);
    // An index without an entry still gives a usable facet, not a null pointer.
    ASSERT_NE(qv_date_time::get_parse_facet(500), nullptr);
}

TEST(DateTimeFormat, TablesBuildOnceUnderConcurrentFirstUse) {
    // Drops the tables so that the threads below meet at the first use; with tables already built,
    // nothing would be tested.
    qv_date_time::deallocate();
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes to its own element alone, so no lock
    // is needed. The results are read after all threads are joined.
    std::vector<std::string> out(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i, &out] {
            for (int n = 0; n < 50; ++n) {
                qv_date_time t;
                t.parse_idx("2024-03-05 14:07:09.250000", 22);
                out[i] = s(t.format_idx_a(12));
            }
        });
    for (auto& t : threads) t.join();
    for (const auto& o : out) EXPECT_EQ(o, "Tue 2024-Mar-05 14:07:09.250000");
}
