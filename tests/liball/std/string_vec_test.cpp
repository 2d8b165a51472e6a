// Text lists split at separator sets, their class-level splits and joins, and the string slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liball/std/string_buffer_qv.h"
#include "liball/std/string_vec_qv.h"

namespace {

using text = gtstring<char>;

// Turns the texts into std::string so that whole lists can be compared with literal ones.
std::vector<std::string> plain(const std::vector<text>& v) {
    std::vector<std::string> out;
    for (const text& t : v) out.push_back(t.str());
    return out;
}

}  // namespace

TEST(StringVec, SplitsAtTheSetAndGetGivesTheDefaultOutside) {
    struct row {
        const char* source;
        const char* set;
        std::vector<std::string> pieces;
    };
    // With the set ",;" the comma is tried first and occurs in "a;b,c", so it alone cuts and the
    // semicolon stays inside a piece. An empty set cuts nothing and gives the whole source as one
    // piece, while an empty source gives no piece at all.
    const row rows[] = {
        {"a|b||c", "|", {"a", "b", "", "c"}},
        {"|a|", "|", {"", "a"}},  // a leading separator gives an empty piece, a trailing one none
        {"", "|", {}},
        {"a|b", "", {}},
        {"a;b,c", ",;", {"a;b", "c"}},  // the first separator of the set that occurs decides the cut
    };
    for (const auto& r : rows) {
        qv_string_vec list(r.source, r.set);
        EXPECT_EQ(plain(list.strings), r.pieces) << r.source;
        EXPECT_EQ(list.size(), static_cast<int32_t>(r.pieces.size())) << r.source;
    }
    qv_string_vec list("a|b||c", "|");
    // The piece at index 2 exists and is empty, so it is returned as it is. The default is for
    // indexes outside 0 to 3, such as 4 and -1.
    EXPECT_EQ(list.get(2, "dflt").str(), "");
    EXPECT_EQ(list.get(3, "dflt").str(), "c");
    EXPECT_EQ(list.get(4, "dflt").str(), "dflt");
    EXPECT_EQ(list.get(-1, "dflt").str(), "dflt");
}

TEST(StringVec, LoadAppendsOrReplacesAndCopiesKeepTheStrings) {
    qv_string_vec list("a|b", "|");
    // load returns the size of the whole list, not the number of pieces added: 2 + 1 = 3. With
    // true the old strings go first, leaving 2.
    EXPECT_EQ(list.load("c", "|", false), 3);
    EXPECT_EQ(list.load("x|y", "|", true), 2);
    EXPECT_EQ(plain(list.strings), (std::vector<std::string>{"x", "y"}));

    // Assigning a list to itself must keep its strings; an assignment that cleared the target
    // before copying would lose them.
    qv_string_vec& same = list;
    list = same;
    EXPECT_EQ(list.size(), 2);
    qv_string_vec copy(list);
    // Changing the source after the copy shows that the copy owns its strings.
    list.load("z", "|", false);
    EXPECT_EQ(plain(copy.strings), (std::vector<std::string>{"x", "y"}));
    qv_string_vec other;
    other = list;
    EXPECT_EQ(plain(other.strings), (std::vector<std::string>{"x", "y", "z"}));
}

TEST(StringVec, ClassLevelSplitsAndJoins) {
    std::vector<int32_t> ints{9};
    // The result is the size of the vector, the 9 already there plus three pieces. The unreadable
    // "x" becomes 0 instead of being skipped, so later numbers keep their position.
    EXPECT_EQ(qv_string_vec::to_int_vec(ints, "1,x,3", ",", false), 4);
    EXPECT_EQ(ints, (std::vector<int32_t>{9, 1, 0, 3}));
    // With true the four old numbers are dropped first, so the size is 1.
    EXPECT_EQ(qv_string_vec::to_int_vec(ints, "5", ",", true), 1);

    std::vector<double> dbls;
    // Exponents are understood, so "-2e3" is -2000, and "abc" becomes 0 as with the integers.
    EXPECT_EQ(qv_string_vec::to_dbl_vec(dbls, "0.5;abc;-2e3", ";", false), 3);
    EXPECT_EQ(dbls, (std::vector<double>{0.5, 0, -2000}));

    std::vector<text> texts{text("keep")};
    EXPECT_EQ(qv_string_vec::to_str_vec(texts, "p q", " ", false), 3);

    text out;
    // to_str appends to the output and puts a separator before an item whenever the output already
    // holds text. That is why "x" below continues as "x,1,2,3".
    qv_string_vec::to_str(out, std::vector<int32_t>{1, 2, 3}, ",");
    EXPECT_EQ(out.str(), "1,2,3");
    out = "x";
    qv_string_vec::to_str(out, std::vector<int32_t>{1, 2, 3}, ",");
    EXPECT_EQ(out.str(), "x,1,2,3");
    // An empty first text leaves the output empty, so no separator goes before the next one.
    out = "";
    qv_string_vec::to_str(out, std::vector<text>{text(""), text("a"), text("b")}, ",");
    EXPECT_EQ(out.str(), "a,b");
    out = "";
    // For doubles a printf format comes before the separator; "%.2f" turns -1 into "-1.00".
    qv_string_vec::to_str(out, std::vector<double>{0.5, -1}, "%.2f", "|");
    EXPECT_EQ(out.str(), "0.50|-1.00");

    // What to_str joins, the split gives back.
    std::vector<int32_t> back;
    text joined;
    qv_string_vec::to_str(joined, std::vector<int32_t>{-7, 0, 42}, ";");
    qv_string_vec::to_int_vec(back, joined, ";", true);
    EXPECT_EQ(back, (std::vector<int32_t>{-7, 0, 42}));
}

TEST(StringBuffer, ClearEmptiesEverySlotAndResetsThePosition) {
    // Three slots, of which the middle one is never filled; clear must cope with used and unused
    // slots alike.
    qv_string_buffer_t<std::wstring> buffer(3);
    buffer.slot(0) = L"a";
    buffer.slot(2) = L"c";
    buffer.position = 2;
    buffer.clear();
    // After clear the position is -1, one before the first slot, and the number of slots is
    // unchanged.
    EXPECT_EQ(buffer.position, -1);
    for (int i = 0; i < buffer.count(); ++i) EXPECT_TRUE(buffer.slot(i).empty());
    // Slot numbers run from 0 to 2, and access beyond them throws instead of growing the buffer.
    EXPECT_THROW(buffer.slot(3), std::out_of_range);
    // A negative size gives a buffer without slots, and clearing that must work too.
    qv_string_buffer_t<std::string> none(-1);
    none.clear();
    EXPECT_EQ(none.count(), 0);
}
