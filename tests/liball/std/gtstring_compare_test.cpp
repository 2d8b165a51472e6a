// Comparison and search of the string class.
#include <gtest/gtest.h>

#include "liball/std/gtstring.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;

namespace {
// Reduces a result to -1, 0 or 1, so the tables fix only its sign: -32 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(GtstringCompare, AllOverloadsBothWidths) {
    struct row {
        const char* a;
        const char* b;
        int cmp;
        int cmpi;
    };
    // "Zeta" and "alpha" show the difference best: "Z" (90) sorts before "a" (97) by code, but
    // after it once case is ignored.
    const row rows[] = {
        {"abc", "abc", 0, 0}, {"abc", "abd", -1, -1}, {"abd", "abc", 1, 1}, {"ABC", "abc", -1, 0},
        {"", "", 0, 0},       {"a", "", 1, 1},        {"", "a", -1, -1},    {"Zeta", "alpha", -1, 1},
    };
    for (const auto& r : rows) {
        gs a(r.a);
        EXPECT_EQ(sign(a.cmp(r.b)), r.cmp) << r.a << " " << r.b;
        EXPECT_EQ(sign(a.cmp(gs(r.b))), r.cmp);
        EXPECT_EQ(sign(a.cmp(std::string(r.b))), r.cmp);
        EXPECT_EQ(sign(a.cmpi(r.b)), r.cmpi) << r.a << " " << r.b;
        EXPECT_EQ(sign(a.cmpi(gs(r.b))), r.cmpi);
        EXPECT_EQ(sign(a.cmpi(std::string(r.b))), r.cmpi);
        // The wide strings come from the same rows, so both widths must order them alike.
        gw wa(r.a), wb(r.b);
        EXPECT_EQ(sign(wa.cmp(wb.c_str())), r.cmp);
        EXPECT_EQ(sign(wa.cmp(wb)), r.cmp);
        EXPECT_EQ(sign(wa.cmp(wb.str())), r.cmp);
        EXPECT_EQ(sign(wa.cmpi(wb.c_str())), r.cmpi);
        EXPECT_EQ(sign(wa.cmpi(wb)), r.cmpi);
        EXPECT_EQ(sign(wa.cmpi(wb.str())), r.cmpi);
    }
}

TEST(GtstringCompare, NullAndEmbeddedNull) {
    // Typed, because a bare nullptr could fit more than one overload. Null compares like an empty
    // text.
    const char* null = nullptr;
    EXPECT_EQ(gs().cmp(null), 0);
    EXPECT_EQ(gs("a").cmp(null), 1);
    EXPECT_EQ(gs("a").cmpi(null), 1);
    EXPECT_EQ(gw().cmpi(static_cast<const wchar_t*>(nullptr)), 0);
    // Comparisons read the content as a null-terminated text; == compares the whole content.
    gs embedded(std::string("ab\0c", 4));
    // cmp stops at the null and sees "ab"; the operators see all four characters.
    EXPECT_EQ(embedded.cmp("ab"), 0);
    EXPECT_FALSE(embedded == "ab");
    EXPECT_TRUE(embedded != std::string("ab"));
}

TEST(GtstringCompare, Find) {
    gs s("abcabc");
    struct row {
        const char* text;
        size_t start;
        size_t want;
    };
    // A start equal to the length still finds the empty text, one past it does not. With start 2,
    // "bc" at 1 is skipped and the one at 4 is found.
    const row rows[] = {
        {"bc", 0, 1},         {"bc", 2, 4},      {"bc", 5, gs::npos},
        {"", 6, 6},           {"", 7, gs::npos}, {"abcabcx", 0, gs::npos},
        {"c", 100, gs::npos},
    };
    for (const auto& r : rows) EXPECT_EQ(s.find(r.text, r.start), r.want) << r.text << " " << r.start;
    EXPECT_EQ(gs("abc").find("", 3), 3u);
    EXPECT_EQ(gs("abc").find("", 4), gs::npos);
    // Null is not treated as an empty text here, which would be found at 0.
    EXPECT_EQ(s.find(nullptr, 0), gs::npos);
}

TEST(GtstringCompare, FindIgnoringCase) {
    gs s("Hello World");
    struct row {
        const char* text;
        size_t start;
        size_t want;
    };
    // Unlike find, an empty text is not found at the very end: start 11 equals the length and
    // gives npos. "o" from 5 skips the one at 4 and finds 7.
    const row rows[] = {
        {"WORLD", 0, 6}, {"o", 5, 7}, {"hello", 1, gs::npos}, {"D", 10, 10},      {"d", 11, gs::npos},
        {"", 0, 0},      {"", 4, 4},  {"", 11, gs::npos},     {"", 12, gs::npos}, {"world!", 0, gs::npos},
    };
    for (const auto& r : rows) EXPECT_EQ(s.findi(r.text, r.start), r.want) << r.text << " " << r.start;
    EXPECT_EQ(gs("abc").findi("B"), 1u);
}
