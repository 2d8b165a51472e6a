// Malformed text is refused with the right code at the right line and column, and nothing leaks.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/src/xml/parse_helpers.h"

namespace {

// Each row of a table of malformed texts goes through ParseText, which turns a ParsingException
// into a code, a line and a column that are compared with the row. The remaining tests cover what
// a single row cannot: nesting limits, reuse of one parser after a failure, and respect for the
// given input length. Those about reuse and length call the parser directly, because they need the
// same object twice or a buffer without a terminator.
struct ErrorCase {
    const char* text;
    int code, line, column;
};

// Positions tell where reading stopped. On the first line columns start at 1, so "<a>" ends at
// column 4. After a line end they count from 0: the stop behind "</b" is column 8 in "<a>x</b>"
// but column 3 on a second line.
const ErrorCase kErrors[] = {
    {"", 16, 1, 1},
    {"   ", 16, 1, 4},
    {"<a>x</b>", 13, 1, 8},
    {"<a>", 1, 1, 4},
    {"<a x=1/>", 4, 1, 6},
    {"<a x='1'y='2'/>", 12, 1, 10},
    {"<a x='a<b'/>", 5, 1, 9},
    {"<a x='1", 1, 1, 8},
    {"<a x></a>", 3, 1, 5},
    {"<a x='1'/ >", 11, 1, 11},
    {"<a></a", 12, 1, 7},
    {"< a/>", 10, 1, 2},
    {"<a></>", 10, 1, 6},
    {"<a>\x01</a>", 2, 1, 5},
    {"<a x='\x02'/>", 2, 1, 8},
    {"<a>&#X41;</a>", 8, 1, 7},
    {"<a>&# ;</a>", 8, 1, 7},
    {"<a>&#x;</a>", 7, 1, 8},
    {"<a>&#1;</a>", 2, 1, 8},
    {"<a>&#65</a>", 6, 1, 8},
    {"<a>&foo;</a>", 9, 1, 9},
    {"<a>&AMP;</a>", 9, 1, 9},
    {"<a>&amp</a>", 6, 1, 8},
    {"<a>& </a>", 6, 1, 5},
    {"<a>]]></a>", 15, 1, 7},
    {"<!-- a -- b --><a/>", 23, 1, 11},
    {"<!-- a", 2, 1, 7},
    {"<?pi data", 2, 1, 10},
    {"<?><a/>", 24, 1, 3},
    {"<?xml encoding='x'?><a/>", 17, 1, 6},
    {"<?xml-stylesheet href='a'?><a/>", 17, 1, 6},
    {"<?xml version=1.0?><a/>", 17, 1, 15},
    {"<?xml version?><a/>", 3, 1, 14},
    {"<?xml version='1.0'", 18, 1, 20},
    {"<?xml version='1.0' encoding=latin1?><a/>", 19, 1, 30},
    {"<?xml version='1.0' encoding='latin1\"?><a/>", 20, 1, 38},
    {"<?xml version='1.0' standalone=yes?><a/>", 21, 1, 32},
    {"<?xml version='1.0' standalone='maybe'?><a/>", 22, 1, 33},
    {" <?xml version='1.0'?><a/>", 25, 1, 7},
    {"<?XML version='1.0'?><a/>", 25, 1, 6},
    {"<a/>x", 43, 1, 6},
    {"<a/><b/>", 43, 1, 6},
    {"<a><![CDATA[abc</a>", 1, 1, 20},
    // Line ends of every kind count as one line each.
    {"<a>\r\n</b>", 13, 2, 3},
    {"<a>\n</b>", 13, 2, 3},
    {"<a>\r</b>", 13, 2, 3},
    {"<a>\r\n\r\n  <b>\n</c>", 13, 4, 3},
};

TEST(XmlParserErrors, CodeLineAndColumn) {
    for (const ErrorCase& c : kErrors) {
        auto out = xml_test::ParseText(c.text);
        // ParseText stores the document only when Parse returns, so a refused text leaves the
        // pointer null.
        EXPECT_EQ(out.document, nullptr) << c.text;
        EXPECT_EQ(out.code, c.code) << c.text;
        EXPECT_EQ(out.line, c.line) << c.text;
        EXPECT_EQ(out.column, c.column) << c.text;
    }
}

TEST(XmlParserErrors, NestingIsBoundedInsteadOfExhaustingTheStack) {
    std::string deep;
    // None of these elements is closed, yet the depth error must come first, long before the end
    // of the input is reached.
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(xml_test::ParseText(deep).code, xml::PE_TOO_DEEP);

    std::string fits;
    // The limit is inclusive: exactly MAX_DEPTH open elements still parse.
    for (int i = 0; i < xml::Parser::MAX_DEPTH; ++i) fits += "<a>";
    for (int i = 0; i < xml::Parser::MAX_DEPTH; ++i) fits += "</a>";
    EXPECT_EQ(xml_test::ParseText(fits).code, 0);

    // Groups in a DOCTYPE content model nest too and are bounded by the same error, although the
    // parser keeps nothing of the DOCTYPE.
    std::string model = "<!DOCTYPE r [<!ELEMENT x ";
    for (int i = 0; i < 100000; ++i) model += '(';
    EXPECT_EQ(xml_test::ParseText(model).code, xml::PE_TOO_DEEP);
}

TEST(XmlParserErrors, ParserIsReusableAfterAFailure) {
    xml::Parser parser(false);
    std::string bad = "<a>\n<b></c>";
    EXPECT_THROW(parser.Parse(bad.data(), static_cast<int>(bad.size()), nullptr), xml::ParsingException);
    std::string good = "<a/>";
    std::unique_ptr<xml::Document> doc(parser.Parse(good.data(), static_cast<int>(good.size()), nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetRoot("").GetName(), "a");
}

TEST(XmlParserErrors, InputIsNeverReadPastItsLength) {
    // The buffer continues after the given length; the parser must stop at the length.
    std::string text = "<a>x</a>GARBAGE";
    xml::Parser parser(false);
    // The first 8 bytes are exactly "<a>x</a>". Reading one more would meet the G, and text after
    // the root is refused.
    std::unique_ptr<xml::Document> doc(parser.Parse(text.data(), 8, nullptr));
    ASSERT_TRUE(doc);
    // A heap buffer of exactly the text's size: ASan reports any read beyond it.
    for (const char* t : {"<a", "<a x='", "<!--", "<![CDATA[", "<a>&#x4", "<!DOCTYPE r [<!ENTITY e '"}) {
        size_t n = std::strlen(t);
        // No room is made for a terminating zero, so the parser cannot rely on one to find the
        // end. Each text breaks off inside a different construct.
        std::unique_ptr<char[]> exact(new char[n]);
        std::memcpy(exact.get(), t, n);
        EXPECT_THROW(parser.Parse(exact.get(), static_cast<int>(n), nullptr), xml::ParsingException) << t;
    }
}

}  // namespace
