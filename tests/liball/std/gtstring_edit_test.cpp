// Parts, splitting and editing of the string class.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "liball/std/gtstring.h"

using gs = gtstring<char>;
using gw = gtstring<wchar_t>;

TEST(GtstringEdit, Parts) {
    gs s("abcdef");
    // The count is cut to what is left, so 100 from index 2 gives four characters. A start equal
    // to the length is still valid and gives an empty text; one past it throws.
    EXPECT_EQ(s.mid(2, 100).str(), "cdef");
    EXPECT_EQ(s.substr(1, 2).str(), "bc");
    EXPECT_EQ(s.mid(6).str(), "");
    EXPECT_THROW(s.mid(7, 1), std::out_of_range);
    EXPECT_THROW(s.substr(7), std::out_of_range);
    // The second argument of mid2 is an end index that is not included. An end equal to the
    // length, 6 here, gives an empty text, so 5 is the highest end that returns characters.
    EXPECT_EQ(s.mid2(1, 3).str(), "bc");
    EXPECT_EQ(s.mid2(1, 5).str(), "bcde");
    EXPECT_EQ(s.mid2(1, 6).str(), "");
    EXPECT_EQ(s.mid2(3, 3).str(), "");
    // The count comes before the position: copy(4, 1) takes four characters from index 1. With 0
    // and 0 the whole text comes back, and copy(9, 8) throws because position 8 lies past the end.
    EXPECT_EQ(s.copy(0, 0).str(), "abcdef");
    EXPECT_EQ(s.copy(3, 3).str(), "");
    EXPECT_EQ(s.copy(4, 1).str(), "bcde");
    EXPECT_THROW(s.copy(9, 8), std::out_of_range);
    // The calls above return new texts and must leave the source as it was.
    EXPECT_EQ(s.str(), "abcdef");
}

TEST(GtstringEdit, SplitAtCharacter) {
    struct row {
        const char* text;
        std::vector<std::string> pieces;
    };
    const row rows[] = {
        {"a,,b", {"a", "", "b"}}, {"a,", {"a", ""}}, {",", {"", ""}}, {"abc", {"abc"}}, {"", {}}, {",a", {"", "a"}},
    };
    for (const auto& r : rows) {
        // Pieces are added behind what the vector already holds, and the result is the size of the
        // whole vector, hence the + 1 below.
        std::vector<gs> items{gs("kept")};
        EXPECT_EQ(gs(r.text).split(items, ','), static_cast<int>(r.pieces.size() + 1)) << r.text;
        std::vector<std::string> got;
        // Index 0 is the item that was there before the split, so the pieces start at 1.
        for (size_t i = 1; i < items.size(); ++i) got.push_back(items[i].str());
        EXPECT_EQ(got, r.pieces) << r.text;
        EXPECT_EQ(items[0].str(), "kept");
    }
}

TEST(GtstringEdit, SplitAtSet) {
    struct row {
        const char* text;
        const char* set;
        std::vector<std::string> pieces;
    };
    // The order of the set matters. In "a;b,c" with ",;" the comma is used first and "a;b" stays
    // whole, while in "a,b;c" the semicolon cuts once no comma is left. Unlike the
    // single-character form, a separator at the end adds no empty piece, and an empty set yields
    // nothing at all.
    const row rows[] = {
        {"1;2,3", ",; ", {"1;2", "3"}},
        {"a,b;c", ",;", {"a", "b", "c"}},
        {"a;b,c", ",;", {"a;b", "c"}},
        {"a,", ",", {"a"}},
        {",", ",", {""}},
        {"abc", ",", {"abc"}},
        {"", ",", {}},
        {"a,b", "", {}},
        {"a  b", " ", {"a", "", "b"}},
    };
    for (const auto& r : rows) {
        std::vector<gs> items;
        EXPECT_EQ(gs(r.text).split(items, gs(r.set)), static_cast<int>(r.pieces.size())) << r.text;
        std::vector<std::string> got;
        for (auto& i : items) got.push_back(i.str());
        EXPECT_EQ(got, r.pieces) << r.text << " / " << r.set;
    }
}

TEST(GtstringEdit, TrimAndRemoveCharacter) {
    EXPECT_EQ(gs(" \tab cd\r\n").trim().str(), "ab cd");
    EXPECT_EQ(gs(" \v\f ").trim().str(), "");
    EXPECT_EQ(gs("").trim().str(), "");
    struct row {
        const char* text;
        int max;
        size_t from;
        const char* want;
    };
    // A maximum of 0 or -1 means no limit. The third argument is the index where removal starts,
    // so from 2 the dot at index 1 of "a.b.c.d" stays; a start past the end changes nothing.
    const row rows[] = {
        {"a.b.c.d", 2, 0, "abc.d"}, {"a.b.c.d", 0, 2, "a.bcd"}, {"a.b.c.d", -1, 0, "abcd"},
        {"abc", 0, 0, "abc"},       {"...", 1, 5, "..."},
    };
    for (const auto& r : rows) EXPECT_EQ(gs(r.text).rem_char('.', r.max, r.from).str(), r.want) << r.text;
    // The length is given so that the null is part of the text; removal must carry on past it and
    // keep the "b".
    gs embedded(std::string("a.\0b", 4));
    EXPECT_EQ(embedded.rem_char('.').str(), std::string("a\0b", 3));
}

TEST(GtstringEdit, RegexReplace) {
    EXPECT_EQ(gs("abc a.c").replace("a.c", "x", true).str(), "x x");
    // The pattern is a regular expression in both modes. False stops after the first match, which
    // is "abc" because the dot matches any character.
    EXPECT_EQ(gs("abc a.c").replace("a.c", "x", false).str(), "x a.c");
    EXPECT_EQ(gs("a\tb").replace("\\t", " ").str(), "a b");
    // A replacement that contains the searched text ends after one pass.
    EXPECT_EQ(gs("aa").replace("a", "aa").str(), "aaaa");
    EXPECT_EQ(gs("k=v").replace("(\\w)=(\\w)", "$2=$1 [$&]").str(), "v=k [k=v]");
    // An empty pattern would match between all characters, so it is treated as nothing to do.
    EXPECT_EQ(gs("same").replace("", "x").str(), "same");
    EXPECT_EQ(gs("a-b-c").replace_regexp("-", "+", std::regex_constants::format_first_only).str(), "a+b-c");
    EXPECT_EQ(gs("a-b").replace_regexp("-", "+").str(), "a+b");
    EXPECT_EQ(gw(L"x.y.z").replace(L"\\.", L"/").str(), L"x/y/z");
    EXPECT_EQ(gw(L"x.y").replace_regexp(L"y$", L"Y").str(), L"x.Y");

    // An unclosed group, a trailing backslash and an unclosed bracket all fail while the pattern
    // is compiled, before the text is touched.
    for (const char* bad : {"(ab", "ab\\", "[a"}) {
        gs s("ab(ab");
        EXPECT_THROW(s.replace(bad, "x"), std::regex_error) << bad;
        EXPECT_THROW(s.replace_regexp(bad, "x"), std::regex_error) << bad;
        EXPECT_EQ(s.str(), "ab(ab");
    }
    gw w(L"ab");
    EXPECT_THROW(w.replace(L"(", L"x"), std::regex_error);
    EXPECT_EQ(w.str(), L"ab");
}

TEST(GtstringEdit, LiteralReplace) {
    struct row {
        const char* text;
        const char* what;
        const char* with;
        size_t start;
        size_t count;
        const char* want;
    };
    // As a count, npos stands for no limit.
    const size_t all = gs::npos;
    // After a replacement the search can match text that the replacement helped to form: "aabb"
    // becomes "aab" and then "aa". With start 2 the dot at index 1 is left alone, and an empty
    // search text changes nothing.
    const row rows[] = {
        {"a.a.a", ".", "-", 0, 1, "a-a.a"},
        {"a.a.a", ".", "-", 0, 0, "a.a.a"},
        {"a.a.a", ".", "-", 2, all, "a.a-a"},
        {"a.a.a", ".", "", 0, all, "aaa"},
        {"a.a.a", "", "-", 0, all, "a.a.a"},
        {"aabb", "ab", "a", 0, all, "aa"},
        // The replacement holds the searched text: every original occurrence once, then it ends.
        {"a.b", ".", "..", 0, all, "a..b"},
        {"xx", "x", "xyx", 0, all, "xyxxyx"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(gs(r.text).replace2(r.what, r.with, r.start, r.count).str(), r.want) << r.text << " " << r.what;
}

TEST(GtstringEdit, ReverseAndPrepend) {
    EXPECT_EQ(gs("abc").reverse().str(), "cba");
    EXPECT_EQ(gs("yz").prepend("x").str(), "xyz");
    EXPECT_EQ(gs("yz").prepend(nullptr).str(), "yz");
    // The form with a length copies past the embedded null, and a null pointer is ignored whatever
    // the length says.
    EXPECT_EQ(gs("c").prepend("a\0b", 3).str(), std::string("a\0bc", 4));
    EXPECT_EQ(gs("c").prepend(nullptr, 3).str(), "c");
}

TEST(GtstringEdit, EndsCaseEraseInsertAndBackwardSearch) {
    EXPECT_EQ(gs(" \t ab c \r\n").trim_left().str(), "ab c \r\n");
    EXPECT_EQ(gs(" \t ab c \r\n").trim_right().str(), " \t ab c");
    EXPECT_EQ(gs(" \t ab c \r\n").trim().str(), "ab c");
    EXPECT_EQ(gs("   ").trim_left().str(), "");
    EXPECT_EQ(gs("aB1-z").upper().str(), "AB1-Z");
    EXPECT_EQ(gs("aB1-Z").lower().str(), "ab1-z");

    struct row {
        const char* text;
        size_t pos;
        size_t count;
        const char* erased;
    };
    // A position at or past the end erases nothing, where std::string would throw for 200, and a
    // count that is too large stops at the end.
    const row erasing[] = {
        {"abcdef", 2, 3, "abf"}, {"abcdef", 200, 3, "abcdef"}, {"abcdef", 4, 100, "abcd"}, {"abcdef", 6, 1, "abcdef"}};
    for (const auto& r : erasing) EXPECT_EQ(gs(r.text).erase(r.pos, r.count).str(), r.erased) << r.pos;
    EXPECT_EQ(gs("abcdef").insert(3, "XY").str(), "abcXYdef");
    // A position past the end is moved to the end, so the insertion becomes an append.
    EXPECT_EQ(gs("abc").insert(99, "XY").str(), "abcXY");
    EXPECT_EQ(gs("abc").insert(1, nullptr).str(), "abc");

    const gs s("ab-ab-ab");
    EXPECT_EQ(s.rfind("ab"), 6u);
    // The position limits where a match may start. Of the starts 0, 3 and 6, the last one not
    // above 5 is 3.
    EXPECT_EQ(s.rfind("ab", 5), 3u);
    EXPECT_EQ(s.rfind("zz"), gs::npos);
    EXPECT_EQ(s.rfind(nullptr), gs::npos);
}
