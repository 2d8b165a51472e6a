// Id-to-text maps: their text form, plain and enciphered, and the typed getters and setters.
#include <gtest/gtest.h>

#include <memory>

#include "liball/std/int_to_str_map_qv.h"

namespace {
using text = gtstring<char>;
}

TEST(IntToStrMap, TextFormReadsBackAndBadRecordsAreHandled) {
    qv_int_to_str_map map;
    map.set_str(2, "b");
    map.set_str(1, "a");
    EXPECT_EQ(map.write("").str(), "1=a;2=b");

    struct row {
        const char* source;
        const char* written;
        int32_t count;
    };
    const row rows[] = {
        {"1=a;2=b", "1=a;2=b", 2},
        {"1=a;2=b;", "1=a;2=b", 2},              // a trailing separator adds nothing
        {"x=c", "0=c", 1},                       // an id that is not a number becomes 0
        {"5=x=y;novalue;;-3=", "-3=;5=x=y", 2},  // the first '=' cuts; records without one are skipped
        {"", "", 0},
    };
    for (const auto& r : rows) {
        qv_int_to_str_map m(r.source);
        EXPECT_EQ(m.write("").str(), r.written) << r.source;
        EXPECT_EQ(m.read("", "", false), r.count) << r.source;
    }

    qv_int_to_str_map pipes("7:seven|8:eight", "", '|', ':');
    EXPECT_EQ(pipes.get_str(8, "").str(), "eight");
    EXPECT_EQ(pipes.write("").str(), "7:seven|8:eight");
}

TEST(IntToStrMap, EncipheredWithAKey) {
    qv_int_to_str_map map;
    EXPECT_EQ(map.write("secret").str(), "");  // an empty map stays empty under a key
    map.set_str(1, "a");
    map.set_str(2, "b");
    const text cipher = map.write("secret");
    EXPECT_FALSE(cipher.empty());
    EXPECT_EQ(cipher.str().find("1=a"), std::string::npos);
    qv_int_to_str_map back(cipher, "secret");
    EXPECT_EQ(back.write("").str(), "1=a;2=b");
    qv_int_to_str_map wrong(cipher, "other");
    EXPECT_NE(wrong.write("").str(), "1=a;2=b");
}

TEST(IntToStrMap, TypedValuesAndSharedTexts) {
    qv_int_to_str_map map;
    map.set_dbl(1, 0.5);
    map.set_int(2, -17);
    map.set_int64(3, -9000000000LL);
    map.set_uint64(4, 18446744073709551615ULL);
    map.set_str(5, "abc");
    EXPECT_EQ(map.get_str(1, "").str(), "0.500000000000000");
    EXPECT_DOUBLE_EQ(map.get_dbl(1, 9), 0.5);
    EXPECT_EQ(map.get_int(2, 0), -17);
    EXPECT_EQ(map.get_int64(3, 0), -9000000000LL);
    EXPECT_EQ(map.get_uint64(4, 0), 18446744073709551615ULL);
    EXPECT_EQ(map.get_int(5, 77), 77);   // not a number
    EXPECT_EQ(map.get_int(99, 66), 66);  // absent
    EXPECT_EQ(map.get_str(99, "dflt").str(), "dflt");

    // Setting a present id writes into the stored text, which every holder of that pointer sees.
    const auto held = map.get(5);
    map.set_str(5, "changed");
    EXPECT_EQ(held->str(), "changed");
    map.read("5=again", "", false);
    EXPECT_EQ(held->str(), "again");
}

TEST(IntToStrMap, CopiesAndAssignmentReplaceTheEntries) {
    auto source = std::make_shared<qv_int_to_str_map>("1=a;2=b");
    qv_int_to_str_map copy(source);
    EXPECT_EQ(copy.write("").str(), "1=a;2=b");
    qv_int_to_str_map empty_copy{std::shared_ptr<qv_int_to_str_map>()};
    EXPECT_EQ(empty_copy.write("").str(), "");

    qv_int_to_str_map target("3=c");
    target = source;
    EXPECT_EQ(target.write("").str(), "1=a;2=b");  // replaced, not merged
    target = std::shared_ptr<qv_int_to_str_map>();
    EXPECT_EQ(target.write("").str(), "1=a;2=b");

    // With other separators the other map's text does not split into its records.
    auto pipes = std::make_shared<qv_int_to_str_map>("1:a|2:b", "", '|', ':');
    qv_int_to_str_map semis;
    semis = pipes;
    EXPECT_EQ(semis.read("", "", false), 0);
}
