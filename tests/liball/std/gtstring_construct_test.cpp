// Construction, assignment, appending and character access of the string class.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "liball/std/gtstring.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;
using bytes = std::vector<unsigned char>;

// The second constructor argument for floating values is the number of decimals. A row with
// gs(2.5, 0) or gs(2.5, -3) still gives "2.5", so a count of zero or less does not round to a
// whole number.
TEST(GtstringConstruct, NumberTexts) {
    struct row {
        gs got;
        const char* want;
    };
    // The minimum values are here because their magnitude does not fit the signed type, so a
    // conversion that negates first would overflow. Negative zero keeps its sign, and infinity
    // ignores the number of decimals.
    const row rows[] = {
        {gs(-2147483647 - 1), "-2147483648"},
        {gs(0u), "0"},
        {gs(-5L), "-5"},
        {gs(std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
        {gs(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {gs(3.1415927f, 6), "3.141593"},
        {gs(3.14159265359, 15), "3.141592653590000"},
        {gs(2.5, 0), "2.5"},
        {gs(2.5, -3), "2.5"},
        {gs(0.5L, 18), "0.500000000000000000"},
        {gs(-0.0, 2), "-0.00"},
        {gs(1e20, 1), "100000000000000000000.0"},
        {gs(std::numeric_limits<double>::infinity(), 3), "inf"},
        {gs(-std::numeric_limits<double>::infinity(), 3), "-inf"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got.str(), r.want);
    EXPECT_EQ(gw(1.25, 2).str(), L"1.25");
    EXPECT_EQ(gw(-42).str(), L"-42");
}

TEST(GtstringConstruct, AssignAndAppendValues) {
    gs s;
    // Assignment takes no precision, so the type picks it: 15 decimals for double, 6 for float and
    // 18 for long double.
    s = 0.1;
    EXPECT_EQ(s.str(), "0.100000000000000");
    s = 0.1f;
    EXPECT_EQ(s.str(), "0.100000");
    s = 1.0L;
    EXPECT_EQ(s.str(), "1.000000000000000000");
    s = true;
    EXPECT_EQ(s.str(), "1");
    s += false;
    s += -0.0;
    // The pieces are "1" from the assigned true, "0" from false and "-0.000000000000000" from the
    // negative zero.
    EXPECT_EQ(s.str(), "10-0.000000000000000");
    s = 7;
    s << 8u << -9L << true << 0.5f;
    s.endl();
    // Without separators the values 7, 8, -9, 1 and 0.500000 run together, and endl() adds the
    // newline.
    EXPECT_EQ(s.str(), "78-910.500000\n");

    gw w;
    w = false;
    w << 12ULL << 2.0;
    w.endl();
    EXPECT_EQ(w.str(), L"0122.000000000000000\n");
}

TEST(GtstringConstruct, NullPointers) {
    // The casts pick the overload for a narrow or wide pointer. Constructing from null gives an
    // empty text.
    gs s(static_cast<const char*>(nullptr));
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(gs(static_cast<const wchar_t*>(nullptr)).empty());
    EXPECT_TRUE(gw(static_cast<const char*>(nullptr)).empty());
    EXPECT_TRUE(gs(nullptr).empty());

    // On an existing object a null source is ignored rather than clearing it, so "keep" must
    // survive the whole series.
    s = "keep";
    s = static_cast<const char*>(nullptr);
    s = static_cast<const wchar_t*>(nullptr);
    s += static_cast<const char*>(nullptr);
    s += static_cast<const wchar_t*>(nullptr);
    s.from_mb(nullptr).from_wc(nullptr);
    EXPECT_EQ(s.str(), "keep");

    gw w(L"keep");
    w = static_cast<const char*>(nullptr);
    w = static_cast<const wchar_t*>(nullptr);
    w += static_cast<const char*>(nullptr);
    w.from_mb(nullptr).from_wc(nullptr);
    EXPECT_EQ(w.str(), L"keep");
}

TEST(GtstringConstruct, AcrossWidths) {
    EXPECT_EQ(gw("abc").str(), L"abc");
    // Narrowing keeps the low byte of each character, so 0x100 becomes a null byte in the middle
    // of the text.
    const wchar_t mixed[] = {L'A', 0x100, L'B', 0};
    gs narrowed(mixed);
    // The explicit length 3 is needed, since a plain literal would end at the embedded null and
    // compare as "A".
    EXPECT_EQ(narrowed.str(), std::string("A\0B", 3));
    gs appended("x");
    appended += mixed;  // the narrowed text ends at its first null byte
    EXPECT_EQ(appended.str(), "xA");
    gs low;
    // U+4E2D loses its high byte and leaves 0x2D, while U+00E9 fits in one byte.
    low.from_wc(L"\u00e9\u4e2d");
    EXPECT_EQ(low.str(), "\xe9\x2d");

    gw w;
    w.from_mb("hi");
    EXPECT_EQ(w.str(), L"hi");
    w += "!";
    EXPECT_EQ(w.str(), L"hi!");
    // A byte the C locale cannot convert: the length stays that of the narrow text, the rest spaces.
    gw bad(
        "a\xff"
        "b");
    // The length is asserted first because the next line indexes into the text.
    ASSERT_EQ(bad.length(), 3u);
    EXPECT_EQ(bad.str()[0], L'a');
}

TEST(GtstringConstruct, ByteVectors) {
    struct row {
        bytes in;
        std::string narrow;
        std::wstring wide;
    };
    // A narrow text gets a closing null unless the bytes already end in one: 61 62 becomes three
    // characters, 61 00 stays at two. A wide text is one longer than the vector, and places after
    // the first null hold spaces.
    const row rows[] = {
        {{}, "", L" "},
        {{0x61, 0x62}, std::string("ab\0", 3), std::wstring(L"ab\0", 3)},
        {{0x61, 0x00}, std::string("a\0", 2), std::wstring(L"a\0 ", 3)},
    };
    for (const auto& r : rows) {
        gs s("old");
        s = r.in;
        EXPECT_EQ(s.str(), r.narrow);
        gw w(L"old");
        w.from_bv(r.in);
        EXPECT_EQ(w.str(), r.wide);
    }
    gs s("x");
    // Appending an empty vector adds nothing, also for wide text, although from_bv turns the same
    // empty vector into one space.
    s += bytes{};
    s += bytes{0x79, 0x00, 0x7a};
    EXPECT_EQ(s.str(), std::string("xy\0z\0", 5));
    gw w(L"x");
    w += bytes{};
    w += bytes{0x79};
    EXPECT_EQ(w.str(), std::wstring(L"xy\0", 3));
}

TEST(GtstringConstruct, CharacterAccess) {
    gs s("abc");
    s[1] = 'B';
    s.at(2) = 'C';
    EXPECT_EQ(s.str(), "aBC");
    // On a non-const object an index outside the text throws, since there is no character to hand
    // out for writing.
    EXPECT_THROW(s[-1], std::out_of_range);
    EXPECT_THROW(s[3], std::out_of_range);
    EXPECT_THROW(s.at(3), std::out_of_range);
    // The const reference selects the read-only overloads, which answer a null character instead
    // of throwing.
    const gs& c = s;
    EXPECT_EQ(c[-1], '\0');
    EXPECT_EQ(c[3], '\0');
    EXPECT_EQ(c.at(3), '\0');
    EXPECT_EQ(c[0], 'a');

    gw w(L"z");
    EXPECT_THROW(w[1], std::out_of_range);
    EXPECT_EQ(static_cast<const gw&>(w)[5], L'\0');
}

TEST(GtstringConstruct, OperatorsAndHash) {
    gs a("ab"), b("ab");
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == "ab");
    EXPECT_FALSE(a != std::string("ab"));
    // Comparison counts the full length, so a trailing null makes the texts differ.
    EXPECT_TRUE(a != std::string("ab\0", 3));
    // A null pointer compares as equal to an empty text and unequal to any other.
    EXPECT_TRUE(gs() == static_cast<const char*>(nullptr));
    EXPECT_FALSE(a == static_cast<const char*>(nullptr));
    EXPECT_EQ((a + "c").str(), "abc");
    // The hash must equal that of the standard string with the same characters.
    EXPECT_EQ(std::hash<gs>()(a), std::hash<std::string>()("ab"));
    const std::string& ref = a;
    EXPECT_EQ(ref, "ab");
}
