// Number texts of the wire: what TWS (a Java program) writes must read back exactly, and nothing else may pass.
#include <gtest/gtest.h>

#include <cmath>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/field_writer.h"
#include "LibIBKR/client/frame_splitter.h"
#include "LibIBKR/client/wire_numbers.h"

using namespace tws;

TEST(WireNumbers, DoublesRoundTripAndJavaMarkersAreRead) {
    // 0.1 + 0.2 is 0.30000000000000004 and needs all 17 digits; a writer that rounds to fewer
    // would fail the exact comparison below.
    for (double v : {0.0, 190.25, -0.5, 1e-9, 0.1 + 0.2, 123456789.123456789, UNSET_DOUBLE}) {
        double back = 0;
        ASSERT_TRUE(wire::parse_double(wire::format_double(v), back)) << wire::format_double(v);
        EXPECT_EQ(back, v);
    }
    // Java's spelling has a capital E and no plus sign, where printf would give e+308.
    EXPECT_EQ(wire::format_double(UNSET_DOUBLE), "1.7976931348623157E308");
    double v = 0;
    ASSERT_TRUE(wire::parse_double("Infinity", v));
    EXPECT_TRUE(std::isinf(v));
    // The whole text has to be a number: a blank in front, a decimal comma or a letter behind it
    // is refused, and so is a value beyond the range of double.
    for (const char* bad : {"", "1,5", "abc", "1.5x", " 1", "1e400000", "--1"})
        EXPECT_FALSE(wire::parse_double(bad, v)) << bad;
}

TEST(WireNumbers, IntegersFlagsAndQuantities) {
    long long i = 0;
    EXPECT_TRUE(wire::parse_int64("-42", i));
    EXPECT_EQ(i, -42);
    // Twenty nines exceed the largest 64-bit value, which has 19 digits, and must be refused
    // rather than clamped.
    for (const char* bad : {"", "4.2", "0x10", "99999999999999999999", "1 "})
        EXPECT_FALSE(wire::parse_int64(bad, i)) << bad;
    bool b = false;
    EXPECT_TRUE(wire::parse_bool("true", b) && b);
    EXPECT_TRUE(wire::parse_bool("0", b) && !b);
    EXPECT_FALSE(wire::parse_bool("yes", b));

    Decimal d;
    EXPECT_TRUE(DecimalFunctions::stringToDecimal("0.0001", d));
    EXPECT_EQ(DecimalFunctions::decimalToDouble(d), 0.0001);
    // Unlike the plain number parsers, an empty quantity is accepted and reads as unset, which
    // stays distinct from zero.
    EXPECT_TRUE(DecimalFunctions::stringToDecimal("", d));
    EXPECT_EQ(d, UNSET_DECIMAL);
    EXPECT_EQ(DecimalFunctions::decimalToDouble(UNSET_DECIMAL), UNSET_DOUBLE);
    EXPECT_EQ(DecimalFunctions::doubleToDecimal(UNSET_DOUBLE), UNSET_DECIMAL);
    EXPECT_NE(DecimalFunctions::doubleToDecimal(0), UNSET_DECIMAL);
    EXPECT_EQ(DecimalFunctions::decimalToString(DecimalFunctions::doubleToDecimal(100)), "100");
}

TEST(WireFrames, WriterFramesAndSplitterCutsAcrossArbitraryChunks) {
    wire::FieldWriter w;
    w.add(3).add("AAPL").addMax(UNSET_DOUBLE).addMax(7).add(true).add(DecimalFunctions::doubleToDecimal(1.5));
    // An unset maximum becomes an empty field. The length 16 is given because the text holds NULs,
    // and the literal is split because "\0" followed by 7 would be read as one octal escape.
    EXPECT_EQ(w.payload(), std::string("3\0AAPL\0\0"
                                       "7\0"
                                       "1\0"
                                       "1.5\0",
                                       16));
    std::string stream = w.frame() + wire::make_frame("") + w.frame();
    // The prefix is the payload length in four bytes, highest first: 16 is 0x10.
    EXPECT_EQ(stream.substr(0, 4), std::string("\0\0\0\x10", 4));

    // Fed one byte at a time, the same three frames come out.
    wire::FrameSplitter splitter;
    std::vector<std::string> frames;
    // Completed frames are appended, so the vector gathers all three over the many calls.
    for (char c : stream) ASSERT_TRUE(splitter.feed(std::string_view(&c, 1), frames));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], w.payload());
    EXPECT_EQ(frames[1], "");
    EXPECT_EQ(splitter.buffered(), 0u);

    wire::FrameSplitter capped(16);
    // One byte over the cap of 16 is enough to refuse the frame, and the refused length stays
    // readable.
    EXPECT_FALSE(capped.feed(wire::make_frame(std::string(17, 'x')), frames));
    EXPECT_TRUE(capped.broken());
    EXPECT_EQ(capped.bad_length(), 17u);
}
