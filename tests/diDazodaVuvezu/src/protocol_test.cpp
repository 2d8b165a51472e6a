/*
 * Checks the writing side of the tag texts and the name tables for categories and order values.
 * add_category() and add_tag() append to one string, and the result is compared byte for byte
 * while the thread runs under a locale with a decimal comma, so a number formatted through that
 * locale would show up at once. The remaining tests need no special locale: they cover category
 * names, the offsets returned by find_tag(), and the texts and predicates for order types and
 * states.
 */
#include "diDazodaVuvezu/src/protocol.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "diDazodaVuvezu/src/mt_enum_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using qv_bridge_protocol::add_category;
using qv_bridge_protocol::add_tag;

// glibc keeps the search path it read from LOCPATH for the process (37 bytes, once).
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

// A locale whose decimal point is ",": an installed one, or one compiled for this test from the system's
// locale sources.
locale_t decimal_comma_locale() {
    // newlocale() returns null for a locale that is not installed, so the loop moves on to the
    // next name.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (locale_t l = newlocale(LC_ALL_MASK, name, nullptr)) return l;
    // Static, so the folder object lives on until the process ends instead of going away at the
    // return.
    static vlx_test::temp_dir folder;
    const auto made =
        vlx_test::run_child({"/usr/bin/localedef", "-i", "de_DE", "-f", "UTF-8", (folder / "de_DE.UTF-8").string()}, {},
                            std::chrono::seconds(60));
    // A null result is not an error here; SetUp() turns it into a failure with a readable message.
    if (made.exit_code != 0) return nullptr;
    setenv("LOCPATH", folder.str().c_str(), 1);
    locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    unsetenv("LOCPATH");
    return l;
}

// Switches the locale of the current thread only, through uselocale(), and puts the former one
// back afterwards. Code that formats numbers on another thread would not be tested by this
// fixture.
class DecimalCommaThread : public ::testing::Test {
protected:
    void SetUp() override {
        comma_ = decimal_comma_locale();
        ASSERT_NE(comma_, nullptr) << "no decimal-comma locale (package locales)";
        previous_ = uselocale(comma_);
        // Both checks prove that the comma is really in force. Without them the byte comparison
        // could pass under a locale with a decimal point and show nothing.
        ASSERT_STREQ(nl_langinfo(RADIXCHAR), ",");
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5");  // printf on this thread would write a comma
    }
    // GoogleTest calls this even when SetUp() failed, so both handles may still be null;
    // uselocale() with null changes nothing. The thread must leave the locale before it is freed.
    void TearDown() override {
        uselocale(previous_);
        if (comma_) freelocale(comma_);
    }
    locale_t comma_ = nullptr;
    locale_t previous_ = nullptr;
};

qv_mfc_str text_of(int category) {
    qv_mfc_str t;
    add_category(t, category);
    return t;
}

// Each block builds one text and pairs it with its exact bytes. Fields appear in the order of the
// calls, with no ";" at the end.
TEST_F(DecimalCommaThread, TagTextsAreByteExact) {
    struct row {
        qv_mfc_str text;
        const char* expected;
    };
    std::vector<row> rows;
    auto add = [&](qv_mfc_str t, const char* expected) { rows.push_back({std::move(t), expected}); };

    add(text_of(30), ";1=30");
    {
        qv_mfc_str t = text_of(30);
        add_tag(t, 750, 2);
        add_tag(t, 751, -1);
        add(t, ";1=30;750=2;751=-1");
    }
    {
        qv_mfc_str t = text_of(25);
        // Doubles are written with six decimals and a point, so 1234.5 becomes "1234.500000" even
        // on this thread.
        add_tag(t, 350, 1234.5);
        add_tag(t, 351, -0.25);
        add(t, ";1=25;350=1234.500000;351=-0.250000");
    }
    {
        qv_mfc_str t;
        add_tag(t, 1, 0.0000005);  // rounds half to even at the sixth decimal, as printf does
        add_tag(t, 2, 0.0000015);
        add_tag(t, 3, 1e20);
        add_tag(t, 4, -0.0);
        add_tag(t, 5, 2.675);  // binary 2.67499999...
        add_tag(t, 6, std::nan(""));
        add_tag(t, 7, -INFINITY);
        add(t, ";1=0.000000;2=0.000002;3=100000000000000000000.000000;4=-0.000000;5=2.675000;6=nan;7=-inf");
    }
    {
        qv_mfc_str t;
        // The extremes of each integer type show that no value is narrowed or changes sign on the
        // way: 4294967295 passed through a signed 32-bit integer would come out as -1.
        add_tag(t, 1, 4294967295u);
        add_tag(t, 2, 18446744073709551615ull);
        // Written as a subtraction because 9223372036854775808 does not fit a long long literal.
        add_tag(t, 3, -9223372036854775807LL - 1);
        add_tag(t, 4, INT_MIN);
        add_tag(t, 5, static_cast<uint64_t>(392943628));
        add_tag(t, 6, static_cast<int64_t>(-1));
        add(t, ";1=4294967295;2=18446744073709551615;3=-9223372036854775808;4=-2147483648;5=392943628;6=-1");
    }
    {
        qv_mfc_str t = text_of(27);
        add_tag(t, 550, qv_mfc_str("123_c"));
        add_tag(t, 555, qv_mfc_str(" EUR USD "));  // unchanged, blanks included
        add_tag(t, 556, qv_mfc_str(""));           // an empty value leaves the field ending in "="
        // The "=" may stay, since a value runs up to the next ";". Each ";" inside the value
        // becomes "_".
        add_tag(t, 557, "a=b;c;d");                // a ";" would start a field nobody sent
        add(t, ";1=27;550=123_c;555= EUR USD ;556=;557=a=b_c_d");
    }
    add(text_of(29), ";1=29");
    {
        qv_mfc_str t = text_of(30);
        add_tag(t, 750, 1000);
        add(t, ";1=30;750=1000");
    }
    for (const auto& r : rows) EXPECT_EQ(r.text.str(), r.expected);
}

// An unknown number gives an empty name, including neighbours of known ones such as 19, 85 and
// 1003. Names are not unique: 26, 82 and 1009 are all "position", so a name cannot be turned back
// into a number.
TEST(TagText, CategoryNames) {
    const std::pair<int, const char*> rows[] = {
        {20, "admin"},
        {21, "test"},
        {22, "quote request (retired)"},
        {23, "control"},
        {24, "set magic"},
        {25, "account data"},
        {26, "position"},
        {27, "order status"},
        {28, "ib quote (retired)"},
        {29, "close expert"},
        {30, "copier status"},
        {31, "set severity"},
        {80, "order"},
        {81, "history"},
        {82, "position"},
        {83, "sync"},
        {84, "balance and equity"},
        {1000, "order add"},
        {1001, "order update"},
        {1002, "order delete"},
        {1006, "deal add"},
        {1009, "position"},
        {85, ""},
        {0, ""},
        {-1, ""},
        {19, ""},
        {1003, ""},
    };
    for (const auto& [category, name] : rows) EXPECT_EQ(qv_bridge_protocol::category2string(category).str(), name);
}

TEST(TagText, FindTag) {
    const qv_bridge_protocol::bridge_mt_msg m(";1=30;750=2;751=-1");
    // The result is the offset of the ";" that opens the field. ";1=30" takes 5 characters, so
    // ";750=" starts at 5, and ";750=2" takes 6 more, which puts ";751=" at 11.
    EXPECT_EQ(m.find_tag(750), 5);
    EXPECT_EQ(m.find_tag(qv_mfc_str("751")), 11);
    EXPECT_EQ(m.find_tag(1), 0);
    EXPECT_EQ(m.find_tag(75), -1);  // ";75=" is no prefix of ";750="
    // 30 occurs as a value, not as a tag.
    EXPECT_EQ(m.find_tag(30), -1);
    EXPECT_EQ(qv_bridge_protocol::bridge_mt_msg(";1").find_tag(1), -1);  // shorter than the pattern
}

TEST(MetaTraderEnums, Names) {
    using namespace metatrader5;
    using namespace metatrader_common;
    EXPECT_EQ(itif2string(1).str(), "DAY");
    EXPECT_EQ(itif2string(2).str(), "GTD");
    // Values other than 1 and 2 fall back to GTC rather than to an empty text.
    for (int v : {0, 3, -1}) EXPECT_EQ(itif2string(v).str(), "GTC");

    const char* states[] = {"started", "placed", "canceled", "partial", "filled", "rejected", "expired"};
    for (int s = 0; s <= 6; ++s) EXPECT_EQ(istatus2string(s).str(), states[s]);
    EXPECT_EQ(istatus2string(7).str(), "");
    EXPECT_EQ(istatus2string(-1).str(), "");

    // The range goes one step past the known states on both sides. Unknown states count as valid
    // but not as active, because validity only rules out 2, 5 and 6; state 4 is valid and filled,
    // yet no longer active.
    for (int s = -1; s <= 7; ++s) {
        EXPECT_EQ(ostatusactive(s), s == 0 || s == 1 || s == 3) << s;
        EXPECT_EQ(ostatusvalid(s), s != 2 && s != 5 && s != 6) << s;
        EXPECT_EQ(ostatusfilled(s), s == 4) << s;
    }
    EXPECT_FALSE(order_type_pending(0));
    EXPECT_FALSE(order_type_pending(1));
    EXPECT_TRUE(order_type_pending(2));
    EXPECT_TRUE(order_type_pending(8));
    // Whatever is not 0 or 1 counts as pending, so the -1 that a parser returns for a missing type
    // does too.
    EXPECT_TRUE(order_type_pending(-1));

    // Both arrays are indexed by the order type. From 0 to 7 even types buy and odd ones sell,
    // while 8 stands apart as MKT with CLOSE_BY.
    const char* types[] = {"MKT", "MKT", "LMT", "LMT", "STP", "STP", "STPLMT", "STPLMT", "MKT"};
    const char* actions[] = {"BUY", "SELL", "BUY", "SELL", "BUY", "SELL", "BUY", "SELL", "CLOSE_BY"};
    for (int t = 0; t <= 8; ++t) {
        EXPECT_EQ(iordertype2string(t).str(), types[t]);
        EXPECT_EQ(iaction2string(t).str(), actions[t]);
    }
    for (int t : {-1, 9}) {
        EXPECT_EQ(iordertype2string(t).str(), "");
        EXPECT_EQ(iaction2string(t).str(), "");
    }
}

}  // namespace
