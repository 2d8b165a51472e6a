// The document type declaration: accepted forms and the codes of malformed ones.
#include <gtest/gtest.h>

#include "tests/src/xml/parse_helpers.h"

namespace {

// Since <r/> is appended directly, an unfinished doctype swallows it: after "<!ENTITY e 'v" the
// open literal runs to the end of the input, which is code 1.
struct DtdCase {
    std::string doctype;  // placed before the root element <r/>
    int code;             // 0: accepted
};

// The first separator in a content list fixes its kind, and the code tells which rule was broken:
// (a|b,c) is 30, while (a,b|c) is 31. A list mixing #PCDATA with names must end in )*, so
// (#PCDATA|a) without the star is also 30.
const DtdCase kCases[] = {
    {"<!DOCTYPE r>", 0},
    {"<!DOCTYPE r SYSTEM 'r.dtd'>", 0},
    {"<!DOCTYPE r PUBLIC '-//A//B' \"r.dtd\">", 0},
    {"<!DOCTYPE r PUBLIC 'p'>", 41},
    {"<!DOCTYPE r SYSTEM>", 41},
    {"<!DOCTYPE r PUBLIC 'a\tb' 's'>", 28},
    {"<!DOCTYPE r SYSTEM 'a\x01'>", 2},
    {"<!DOCTYPE>", 26},
    {"<!DOCTYPE r", 26},
    {"<!DOCTYPE r [<!-- c -->]>", 26},
    {"<!DOCTYPE r [<?p?>]>", 26},
    {"<!DOCTYPE r [ %ext; <!ELEMENT a (#PCDATA)> <!ELEMENT b (#PCDATA|a|b)*> <!ELEMENT c (a,(b|c)*,d?)+>"
     " <!ELEMENT d EMPTY> <!ELEMENT e ANY> <!ELEMENT f (#PCDATA)*> ]>",
     0},
    {"<!DOCTYPE r [<!ELEMENT a (#PCDATA|a)>]>", 30},
    {"<!DOCTYPE r [<!ELEMENT a (#PCDATA|)*>]>", 30},
    {"<!DOCTYPE r [<!ELEMENT a (a|b,c)>]>", 30},
    {"<!DOCTYPE r [<!ELEMENT a (a,b|c)>]>", 31},
    {"<!DOCTYPE r [<!ELEMENT a ()>]>", 32},
    {"<!DOCTYPE r [<!ELEMENT a (a,)>]>", 32},
    {"<!DOCTYPE r [<!ELEMENT a EMPTY]>", 29},
    {"<!DOCTYPE r [<!ELEMENT a>]>", 29},
    {"<!DOCTYPE r [%x]>", 27},
    {"<!DOCTYPE r [<!ATTLIST a x CDATA #REQUIRED y IDREFS #IMPLIED z (p|q) 'p' w NOTATION (n|m) #FIXED \"n\">]>", 0},
    {"<!DOCTYPE r [<!ATTLIST a x CDATA #FIXED'v'>]>", 37},
    {"<!DOCTYPE r [<!ATTLIST a x CDATA '<'>]>", 5},
    {"<!DOCTYPE r [<!ATTLIST a x CDATA>]>", 34},
    {"<!DOCTYPE r [<!ATTLIST a x BOGUS #IMPLIED>]>", 34},
    {"<!DOCTYPE r [<!ATTLIST a x (p|) 'p'>]>", 36},
    {"<!DOCTYPE r [<!ATTLIST a x NOTATION n>]>", 35},
    {"<!DOCTYPE r [<!ATTLIST>]>", 33},
    {"<!DOCTYPE r [<!ENTITY e 'v'> <!ENTITY % p \"&amp;&#65;%q;\xE9\"> <!ENTITY x SYSTEM 'x' NDATA n>]>", 0},
    {"<!DOCTYPE r [<!ENTITY e '& '>]>", 6},
    {"<!DOCTYPE r [<!ENTITY e '&bogus;'>]>", 9},
    {"<!DOCTYPE r [<!ENTITY e '% '>]>", 27},
    {"<!DOCTYPE r [<!ENTITY e '\x01'>]>", 2},
    {"<!DOCTYPE r [<!ENTITY e 'v", 1},
    {"<!DOCTYPE r [<!ENTITY e>]>", 38},
    {"<!DOCTYPE r [<!ENTITY x SYSTEM 'x' NDATA >]>", 39},
    {"<!DOCTYPE r [<!NOTATION n PUBLIC 'p'> <!NOTATION m PUBLIC 'p' 's'> <!NOTATION o SYSTEM 's'>]>", 0},
    {"<!DOCTYPE r [<!NOTATION n >]>", 40},
    {"<!DOCTYPE r [<!NOTATION n SYSTEM>]>", 41},
};

TEST(XmlDtd, AcceptedFormsAndCodes) {
    for (const DtdCase& c : kCases) {
        auto out = xml_test::ParseText(c.doctype + "<r/>");
        EXPECT_EQ(out.code, c.code) << c.doctype;
    }
}

// No root element is added here, so the text really stops inside the list. A list of names then
// reports the end of input, but one begun with #PCDATA reports its own code, 30.
TEST(XmlDtd, InputEndingInsideAListIsCodeOne) {
    EXPECT_EQ(xml_test::ParseText("<!DOCTYPE r [<!ELEMENT a (a").code, 1);
    EXPECT_EQ(xml_test::ParseText("<!DOCTYPE r [<!ELEMENT a (#PCDATA").code, 30);
}

// The declaration itself is accepted, but its value is not used: &e; gets the same code 9 as a
// name that was not declared.
TEST(XmlDtd, DeclaredEntitiesStayUnknownInContent) {
    EXPECT_EQ(xml_test::ParseText("<!DOCTYPE r [<!ENTITY e 'v'>]><r>&e;</r>").code, 9);
}

TEST(XmlDtd, NdataErrorIsReportedWhereItsWhiteSpaceBegan) {
    auto out = xml_test::ParseText("<!DOCTYPE r [<!ENTITY x SYSTEM 'x'\n  NDATA >]><r/>");
    EXPECT_EQ(out.code, 39);
    EXPECT_EQ(out.line, 1);
    EXPECT_EQ(out.column, 35);
}

}  // namespace
