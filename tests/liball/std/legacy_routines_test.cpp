// The older free routines: fields, lists, id maps, number vectors, colours, addresses and small files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "liball/std/legacy_routines.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using vlx_test::slurp;

// The list holds pointers, so comparing it directly would compare addresses. Copying the texts out
// lets a test compare contents and order.
std::vector<std::string> listed(const CStrList& list) {
    std::vector<std::string> out;
    for (const qv_mfc_str* s : list) out.push_back(s->str());
    return out;
}

}  // namespace

TEST(LegacyRoutines, FieldsOfDelimitedText) {
    struct row {
        const char* text;
        int index;
        const char* seps;
        const char* field;
        bool found;
    };
    // In GetSubString every character of the separator text separates. An empty field keeps its
    // index but is reported as not found: in "a;b,,c" index 2 is empty and index 3 is still "c".
    // Without separators the whole text is field 0.
    const row sub[] = {
        {"a;b,,c", 1, ";,", "b", true}, {"a;b,,c", 2, ";,", "", false},  {"a;b,,c", 3, ";,", "c", true},
        {"a;b,,c", 4, ";,", "", false}, {"a;b,,c", -1, ";,", "", false}, {"a;b", 0, "", "a;b", true},
    };
    for (const auto& r : sub) {
        // The flag starts as the opposite of what is expected, so a routine that forgot to set it
        // would fail the check.
        bool found = !r.found;
        EXPECT_EQ(GetSubString(found, r.text, r.index, r.seps).str(), r.field) << r.text << " " << r.index;
        EXPECT_EQ(found, r.found) << r.text << " " << r.index;
    }
    // GetSubString2 takes one separator character and also counts from the end: -1 is the last
    // field, and -3 in "abc,def" runs past the front.
    const row sub2[] = {
        {"a,,b", 1, ",", "", true},  // an empty field followed by a separator is found
        {"a,", 1, ",", "", false},   // an empty last field is not
        {"a,b", 0, ",", "a", true},        {"a,b", 2, ",", "", false},
        {"abc,def", -1, ",", "def", true},  // counted from the end, read the right way round
        {"abc,def", -2, ",", "abc", true}, {"abc,def", -3, ",", "", false},
        {"a,,b", -2, ",", "", true},
    };
    for (const auto& r : sub2) {
        bool found = !r.found;
        EXPECT_EQ(GetSubString2(found, r.text, r.index, r.seps[0]).str(), r.field) << r.text << " " << r.index;
        EXPECT_EQ(found, r.found) << r.text << " " << r.index;
    }

    EXPECT_EQ(GetNthLong("10;20;30", 1, ';', -1), 20);
    EXPECT_EQ(GetNthLong("10;20;30", 5, ';', -1), -1);
    // An empty field gives the default, just like an index past the end or a null text.
    EXPECT_EQ(GetNthLong("10;;30", 1, ';', -1), -1);
    EXPECT_EQ(GetNthLong(nullptr, 0, ';', -1), -1);
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // -7x" gives -7.
    EXPECT_EQ(GetNthLong(" -7x;1", 0, ';', 0), -7);
    EXPECT_DOUBLE_EQ(GetNthDouble("1.5;2.25", 1, ';', 0), 2.25);
    EXPECT_DOUBLE_EQ(GetNthDouble("", 0, ';', 9.5), 9.5);

    std::vector<std::string> parts{"keep"};
    // The pieces are appended and the result is the size of the whole vector: "keep" plus a, b and
    // c make 4. Empty pieces are dropped. A null text adds nothing, so the count stays 4.
    EXPECT_EQ(splitString(parts, ",a,,b;c", ",;"), 4);
    EXPECT_EQ(parts, (std::vector<std::string>{"keep", "a", "b", "c"}));
    EXPECT_EQ(splitString(parts, nullptr, ","), 4);
    std::vector<qv_mfc_str> tokens;
    EXPECT_EQ(split_string(tokens, " x  y ", " "), 2);
}

TEST(LegacyRoutines, ListsIdMapsAndNumberVectors) {
    CStrList list;
    EXPECT_EQ(GetStringList(list, "a,,b", ','), 3);
    EXPECT_EQ(listed(list), (std::vector<std::string>{"a", "", "b"}));
    // Unlike splitString, this returns how many entries it added. An empty field in the middle
    // counts, one after the last separator does not, so the three calls add 3, 2 and 0.
    EXPECT_EQ(GetStringList(list, "a,b,", ','), 2);
    EXPECT_EQ(GetStringList(list, "", ','), 0);
    EXPECT_EQ(list.size(), 5u);

    std::map<int, int> ids;
    // The empty field is read as id 0, which makes four ids. The map sorts them, so they are
    // written in ascending order and not in the order of the text.
    EXPECT_EQ(GetIDStringMap(ids, "3,1,,2", ","), 4);
    EXPECT_EQ(SetIDStringMap(ids, ", ").str(), "0, 1, 2, 3");
    EXPECT_EQ(ids[3], 3);
    std::map<int, int> neg;
    EXPECT_EQ(GetIDStringHMap(neg, "-5;7", ";,"), 2);
    EXPECT_EQ(SetIDStringHMap(neg, "|").str(), "-5|7");
    EXPECT_EQ(SetIDStringMap({}, ",").str(), "");

    std::vector<int> longs{9};
    // New numbers go behind the 9 already there and the total size is returned. An empty middle
    // field becomes 0 and the empty end is skipped, so 9 is followed by 1, 0 and 2.
    EXPECT_EQ(LPCSTR2VectorLong("1,,2,", longs, ','), 4);
    EXPECT_EQ(longs, (std::vector<int>{9, 1, 0, 2}));
    EXPECT_EQ(LPCSTR2VectorLong(nullptr, longs, ','), 4);
    EXPECT_EQ(LPCSTR2VectorLong("", longs, ','), 4);

    // What the writers produce, the readers give back.
    const std::vector<int> ints{-3, 0, 2147483647, 15};
    std::vector<int> ints_back;
    EXPECT_EQ(VectorLong2String(ints, ';').str(), "-3;0;2147483647;15");
    String2VectorLong(VectorLong2String(ints, ';'), ints_back, ';');
    EXPECT_EQ(ints_back, ints);
    const std::vector<double> dbls{0.5, -1e12, 1e300, -2.25e-5};
    const qv_mfc_str dtext = VectorDouble2String(dbls, '|');
    // The value is written with 15 decimals: 17 characters for 0.5 and one for the separator.
    EXPECT_EQ(dtext.str().substr(0, 18), "0.500000000000000|");
    EXPECT_GT(dtext.size(), 300u);  // 1e300 is written whole
    std::vector<double> dbls_back;
    EXPECT_EQ(String2VectorDouble(dtext, dbls_back, '|'), 4);
    EXPECT_DOUBLE_EQ(dbls_back[0], 0.5);
    EXPECT_DOUBLE_EQ(dbls_back[1], -1e12);
    EXPECT_DOUBLE_EQ(dbls_back[2], 1e300);
    // Fifteen decimals limit the absolute precision and not the number of digits, so a small value
    // is compared with a tolerance of that size.
    EXPECT_NEAR(dbls_back[3], -2.25e-5, 1e-15);
}

TEST(LegacyRoutines, HandlesColoursSetsAndAddresses) {
    // The address is made up and not used as a pointer to anything; the calls look only at the
    // handle's value.
    void* h = reinterpret_cast<void*>(0x10);
    EXPECT_TRUE(FileHandleValid(h));
    InvalidateFileHandle(h);
    EXPECT_FALSE(FileHandleValid(h));
    EXPECT_FALSE(FileHandleValid(nullptr));

    struct row {
        uint32_t colour;
        double power;
        uint32_t result;
    };
    // The power is applied to the red, green and blue bytes, and the top byte is dropped. 0x10
    // squared is 256 and is capped at 255; the square roots of 2, 3 and 4 are cut to 1, 1 and 2. A
    // wholly black colour gives 0x010101 for power 2, yet zero bytes beside 0xFF stay zero. A
    // power of zero or less gives 0.
    const row colours[] = {
        {0, 2, 0x010101},          {0xFF000000u, 2, 0x010101}, {0x102030, 1, 0x102030},
        {0x101010, 2, 0xFFFFFF},   {0x123456, 0, 0},           {0x123456, -1, 0},
        {0x020304, 0.5, 0x010102}, {0xFF0000FFu, 1, 0x0000FF}, {0x808080, 1000, 0xFFFFFF},
    };
    for (const auto& r : colours)
        EXPECT_EQ(TuneBrightness(r.colour, r.power), r.result) << std::hex << r.colour << " " << r.power;

    // Returns the first number from the start value upwards that is not in the set: 1, 2 and 3 are
    // taken, so 4. A start that is free comes back unchanged.
    EXPECT_EQ(getlong({1, 2, 3, 5}, 1), 4);
    EXPECT_EQ(getlong({1, 2, 3, 5}, 0), 0);
    EXPECT_EQ(getlong({}, 7), 7);
    std::set<int> s{1, 2};
    EXPECT_TRUE(dellong(s, 1));
    EXPECT_FALSE(dellong(s, 1));

    EXPECT_EQ(String2IP(""), String2IP("127.0.0.1"));
    const unsigned ip = String2IP("");
    EXPECT_EQ(IP2String(ip).str(), "127.0.0.1");
    // Text that is no address gives all bits set, the same value inet_addr uses for a failure.
    EXPECT_EQ(String2IP("not an address"), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastErrorString(2).str(), "No such file or directory");

    // The time differs on each run, so only the shape of the stamp can be checked.
    const std::string stamp = GetTimeStamp(false);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d:\d\d\d)"))) << stamp;
}

TEST(LegacyRoutines, FilesByModeWithTheirErrorTexts) {
    vlx_test::temp_dir dir;
    const std::string path = (dir / "f.txt").string();
    qv_mfc_str error("old");
    qv_mfc_str content;

    // Writing and opening report failure as -1, reading reports it as 0, and success is 1 for all
    // three.
    EXPECT_EQ(WriteToFile(error, "", "x", 0), -1);
    EXPECT_EQ(error.str(), "missing filename");
    // The text is reset so that the next check cannot pass on the message left by the previous
    // call.
    error = "old";
    std::fstream stream;
    EXPECT_EQ(OpenFile(stream, error, "", 0), -1);
    EXPECT_EQ(error.str(), "missing filename");
    EXPECT_EQ(ReadFromFile(content, error, ""), 0);

    // The folder "no" does not exist and is not created, so even a mode that creates missing files
    // fails here.
    const std::string missing = (dir / "no" / "f.txt").string();
    EXPECT_EQ(WriteToFile(error, missing.c_str(), "x", 1), -1);
    EXPECT_EQ(error.str(), "couldn't open file <" + missing + ">");
    EXPECT_EQ(ReadFromFile(content, error, missing.c_str()), 0);
    EXPECT_EQ(error.str(), "couldn't open file <" + missing + ">");
    EXPECT_EQ(OpenFile(stream, error, missing.c_str(), 2), -1);

    EXPECT_EQ(WriteToFile(error, path.c_str(), "0123456789", 2), 1);  // replaced whole
    // Mode 1 writes from the start and keeps the rest: abc replaces 012 and 3456789 stays. Mode 0
    // below appends.
    EXPECT_EQ(WriteToFile(error, path.c_str(), "abc", 1), 1);         // over the start, not cut
    EXPECT_EQ(slurp(path), "abc3456789");
    EXPECT_EQ(WriteToFile(error, path.c_str(), "++", 0), 1);
    EXPECT_EQ(slurp(path), "abc3456789++");
    // A mode other than 0, 1 and 2, here 7, replaces the whole file as mode 2 does.
    EXPECT_EQ(WriteToFile(error, path.c_str(), "new", 7), 1);
    EXPECT_EQ(slurp(path), "new");
    const std::string created = (dir / "created.txt").string();
    EXPECT_EQ(WriteToFile(error, created.c_str(), "xy", 1), 1);  // mode 1 creates a missing file
    EXPECT_EQ(slurp(created), "xy");

    // A replacement that cannot be written leaves the old file as it was.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool writable = ::access(dir.path().c_str(), W_OK) == 0;  // true when running as root
    if (!writable) {
        // Only the folder has lost its write permission, not f.txt itself. The failure shows that
        // a replacement needs to write in the folder and does not simply cut and refill the old
        // file.
        EXPECT_EQ(WriteToFile(error, path.c_str(), "lost", 2), -1);
        EXPECT_EQ(slurp(path), "new");
    }
    // The write permission must come back before z.bin can be created further down.
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);

    content = "pre:";
    // The text read is added behind what the string already holds.
    EXPECT_EQ(ReadFromFile(content, error, path.c_str()), 1);
    EXPECT_EQ(content.str(), "pre:new");
    // Each block is taken up to a zero byte inside it.
    std::ofstream(dir / "z.bin", std::ios::binary) << std::string("ab\0cd", 5);
    content = "";
    EXPECT_EQ(ReadFromFile(content, error, (dir / "z.bin").c_str()), 1);
    EXPECT_EQ(content.str(), "ab");

    EXPECT_EQ(OpenFile(stream, error, path.c_str(), 1), 1);
    stream << "N";
    // Closing flushes the stream; before that the new letter might not be in the file yet.
    stream.close();
    EXPECT_EQ(slurp(path), "New");
}
