// The CString-style string and its utilities.
#include <gtest/gtest.h>

#include <stdexcept>
#include <unordered_map>

#include "liball/std/cstr_list.h"
#include "liball/std/qv_mfc_str.h"
#include "liball/std/qv_mfc_str_util.h"
#include "liball/std/string_dumper.h"

TEST(QvMfcStr, ConstructAssignAndStayAGtstring) {
    qv_mfc_str s("abc");
    s = static_cast<const char*>(nullptr);  // unlike gtstring<char>, a null pointer empties it
    EXPECT_TRUE(s.empty());
    gtstring<char> g("g");
    s = g;
    EXPECT_EQ(s.str(), "g");
    s = 5;  // the inherited assignments stay
    EXPECT_EQ(s.str(), "5");
    qv_mfc_str t(g);
    t += "x";
    EXPECT_EQ(t.str(), "gx");
    // The search ignores case, so "X" finds the "x" at index 1.
    EXPECT_EQ(t.findi("X"), 1u);
    // Using the type as a key needs a std::hash and an equality for qv_mfc_str itself, not just
    // for its base.
    std::unordered_map<qv_mfc_str, int> keyed{{qv_mfc_str("k"), 1}};
    EXPECT_EQ(keyed.at(qv_mfc_str("k")), 1);
}

TEST(QvMfcStr, TokenizeWalk) {
    // One text with its delimiters and the expected result of each successive call: the token and
    // the position left behind.
    struct row {
        const char* text;
        const char* delims;
        std::vector<std::pair<std::string, int>> steps;
    };
    const row rows[] = {
        {"a,,b", ",", {{"a", 1}, {"b", 4}, {"", -1}}},
        {",,a", ",", {{"a", 3}, {"", -1}}},
        {",,,", ",", {{"", -1}}},
        {"a b;c", " ;", {{"a", 1}, {"b", 3}, {"c", 5}, {"", -1}}},
        {"abc", "", {{"abc", 3}, {"", -1}}},
        {"", ",", {{"", -1}}},
    };
    // The position carries over from call to call and ends just behind the token, on the
    // delimiter. For "a,,b" it is 1 after "a"; the next call skips both commas, returns "b" and
    // leaves 4. When no token remains, the result is empty and the position becomes -1.
    for (const auto& r : rows) {
        qv_mfc_str s(r.text);
        int pos = 0;
        for (const auto& [token, next] : r.steps) {
            EXPECT_EQ(s.Tokenize(r.delims, pos).str(), token) << r.text;
            EXPECT_EQ(pos, next) << r.text;
        }
    }
    // A negative start is treated like a finished walk, even when it is not -1.
    int pos = -2;
    EXPECT_EQ(qv_mfc_str("ab").Tokenize(",", pos).str(), "");
    EXPECT_EQ(pos, -1);
}

TEST(QvMfcStr, MidInsertReplaceTrim) {
    qv_mfc_str w("hello");
    // A negative start counts as 0 and a start past the end gives an empty text. A negative count
    // means the rest of the text, and a count that is too large is cut to what is there.
    EXPECT_EQ(w.Mid(-5, 2).str(), "he");
    EXPECT_EQ(w.Mid(10, 1).str(), "");
    EXPECT_EQ(w.Mid(1, -1).str(), "ello");
    EXPECT_EQ(w.Mid(3, 100).str(), "lo");

    qv_mfc_str s("bc");
    // A negative index inserts at the front and an index equal to the length appends. The result
    // is the new length, and an index beyond the length throws without changing the text.
    EXPECT_EQ(s.Insert(-3, 'a'), 3);
    EXPECT_EQ(s.Insert(3, 'd'), 4);
    EXPECT_EQ(s.str(), "abcd");
    EXPECT_THROW(s.Insert(5, 'x'), std::out_of_range);
    EXPECT_EQ(s.str(), "abcd");

    struct row {
        const char* text;
        const char* old_text;
        const char* new_text;
        int count;
        const char* want;
    };
    // The search goes on behind the inserted text, so replacing "a" with "aa" in "aaa" stops after
    // three replacements. Matches do not overlap, a null replacement deletes the match, and a null
    // or empty search text matches nothing.
    const row rows[] = {
        {"aaa", "a", "aa", 3, "aaaaaa"}, {"a.b.c", ".", nullptr, 2, "abc"}, {"abc", "", "x", 0, "abc"},
        {"abc", nullptr, "x", 0, "abc"}, {"aaaa", "aa", "b", 2, "bb"},      {"xyz", "q", "r", 0, "xyz"},
    };
    for (const auto& r : rows) {
        qv_mfc_str t(r.text);
        EXPECT_EQ(t.Replace(r.old_text, r.new_text), r.count) << r.text;
        EXPECT_EQ(t.str(), r.want) << r.text;
    }

    // The argument is a set of characters, not a prefix or suffix: "+-" strips both signs in any
    // order, and an empty set strips nothing.
    EXPECT_EQ(qv_mfc_str("  in ner  ").Trim(" ").str(), "in ner");
    EXPECT_EQ(qv_mfc_str("   ").Trim(" ").str(), "");
    EXPECT_EQ(qv_mfc_str(" x ").Trim("").str(), " x ");
    EXPECT_EQ(qv_mfc_str("-+x+-").Trim("+-").str(), "x");
}

TEST(QvMfcStr, FormattingAndBuffer) {
    qv_mfc_str s("old");
    s.FormatV("%d-%s", 7, "x");
    EXPECT_EQ(s.str(), "7-x");
    s.AppendFormatV("%s|%s", s.c_str(), s.c_str());  // an argument that aliases the target
    EXPECT_EQ(s.str(), "7-x7-x|7-x");
    // The same aliasing with 2000 characters, where growing the text may move its storage while
    // the argument still points into it.
    std::string big(2000, 'b');
    s = big.c_str();
    s.AppendFormatV("%s", s.c_str());
    EXPECT_EQ(s.str(), big + big);
    s.FormatV("%s", "");
    EXPECT_EQ(s.str(), "");
    s = "keep";
    s.AppendFormatV("%s", "");
    // U+00E9 has no multibyte form in the default C locale, so formatting it with %ls fails. A
    // failed format must leave the old text alone, in the append as well as in the replacing call.
    const wchar_t unencodable[] = {0xE9, 0};
    s.AppendFormatV("%ls", unencodable);
    s.FormatV("%ls", unencodable);
    EXPECT_EQ(s.str(), "keep");
    s.AppendFormatV(nullptr);
    EXPECT_EQ(s.str(), "keep");
    s.FormatV(nullptr);
    EXPECT_EQ(s.str(), "");

    qv_mfc_str b("ab");
    // With -1 the length is taken from the first null character, here 1. An explicit length is
    // used as given, so 3 pads the text with null characters, and the expected string needs its
    // length spelled out to contain them.
    b.str()[1] = '\0';
    b.ReleaseBuffer(-1);
    EXPECT_EQ(b.str(), "a");
    b.ReleaseBuffer(3);
    EXPECT_EQ(b.str(), std::string("a\0\0", 3));
    b.ReleaseBuffer(0);
    EXPECT_TRUE(b.empty());
}

TEST(QvMfcStrUtil, SplitNumbersFindFill) {
    std::vector<qv_mfc_str> out{qv_mfc_str("x"), qv_mfc_str("y")};
    // The two tokens are appended to the two strings already held, and the empty pieces between
    // and around commas are dropped, so the result is the vector's size of 4.
    EXPECT_EQ(cstring_split(qv_mfc_str(",a,,b,"), qv_mfc_str(","), out), 4);
    EXPECT_EQ(out[2].str(), "a");
    EXPECT_EQ(out[3].str(), "b");

    struct num {
        const char* text;
        uint64_t want;
    };
    // Leading blanks and a sign are accepted and parsing stops at the first character that is not
    // a digit. "-1" wraps round to the largest 64-bit value, whereas a number too large for 64
    // bits gives 0.
    const num nums[] = {
        {"123abc", 123},
        {"  42", 42},
        {"+7", 7},
        {"-1", 18446744073709551615ULL},
        {"abc", 0},
        {"", 0},
        {"18446744073709551615", 18446744073709551615ULL},
        {"123456789012345678901", 0},
    };
    for (const auto& n : nums) EXPECT_EQ(cs_to_ui64(qv_mfc_str(n.text)), n.want) << n.text;

    struct find {
        const char* text;
        const char* pattern;
        int start;
        int want;
    };
    // An empty pattern matches at the start position itself. A negative start, a null text and a
    // null pattern all give -1, the same as no match.
    const find finds[] = {
        {"abcabc", "c", 0, 2}, {"abcabc", "c", 3, 5}, {"abc", "", 1, 1},       {"abc", "a", 3, -1},
        {"abc", "a", -1, -1},  {nullptr, "a", 0, -1}, {"abc", nullptr, 0, -1}, {"abc", "x", 0, -1},
    };
    for (const auto& f : finds) EXPECT_EQ(qv_str_find(f.text, f.pattern, f.start), f.want);

    // True pads on the right and false on the left, and a text already longer than the width is
    // returned uncut.
    EXPECT_EQ(fill_string(qv_mfc_str("ab"), 5, true, '.').str(), "ab...");
    EXPECT_EQ(fill_string(qv_mfc_str("ab"), 5, false, '.').str(), "...ab");
    EXPECT_EQ(fill_string(qv_mfc_str("ab"), 1, true, '.').str(), "ab");

    // 2.25 is exact in binary, so rounding to one decimal is a tie that goes to the even digit 2;
    // zeros then fill the width of five.
    EXPECT_EQ(qv_format_func("%s=%05.1f", "v", 2.25).str(), "v=002.2");
    EXPECT_EQ(qv_format_func("%0300d", 1).length(), 300u);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    EXPECT_TRUE(qv_format_func("").empty());
#pragma GCC diagnostic pop
    EXPECT_TRUE(qv_format_func(nullptr).empty());

    EXPECT_TRUE(cstringhelper::is("x"));
    EXPECT_FALSE(cstringhelper::is(""));
    EXPECT_FALSE(cstringhelper::is(nullptr));
    EXPECT_TRUE(cstringhelper::isNull(nullptr));
    EXPECT_TRUE(cstringhelper::isNull(""));
    EXPECT_FALSE(cstringhelper::isNull("x"));
}

TEST(QvMfcStrUtil, OwningListAndDumper) {
    CStrList list;
    list.pb("b");
    list.pf("a");
    // A null pointer adds no element, so the size stays 2.
    list.pb(nullptr);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front()->str(), "a");
    EXPECT_EQ(list.back()->str(), "b");
    list.delete_all();
    EXPECT_TRUE(list.empty());
    list.pb("freed by the destructor");  // AddressSanitizer reports it if the destructor leaks

    string_dumper d(nullptr, 16, ';');
    d.add(7).add(true, qv_mfc_str("f")).add(qv_mfc_str("v"), qv_mfc_str("s")).add('c', qv_mfc_str("ch")).add('z');
    d.add(0.5, qv_mfc_str("d")).add("lit").add(_SYSTEMTIME{}, qv_mfc_str("t"));
    // A separator goes in front of an entry, and a name, given second, is written before its
    // value. Single characters are set off by a blank instead, and an all-zero time leaves a bare
    // separator without its name.
    EXPECT_EQ(d.buf().str(), ";7;f=1;s=v ch=c z;d=5.00000000e-01;lit;");

    qv_mfc_str target("T:");
    // From here on the text goes straight into target behind what it already holds, so the
    // dumper's own buffer stays empty.
    d.reset(&target, 0, ',');
    d.add(1).add(2, qv_mfc_str("n"));
    EXPECT_EQ(target.str(), "T:,1,n=2");
    EXPECT_TRUE(d.buffer.empty());
    d.reset(nullptr, 8, '|');
    d.add(3);
    d.reset(nullptr, 8, '|');  // a positive reserve keeps the text
    EXPECT_EQ(d.buf().str(), "|3");
}
