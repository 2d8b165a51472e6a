// Value helpers, the one-call accessors and the parameter tables.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "src/xml/new_xml.h"
#include "src/xml/qv_xml_node.h"
#include "src/xml/value_helpers.h"
#include "src/xml/xml_param.h"
#include "tests/src/xml/parse_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

// Three layers are checked: conversions between values and their text forms, one-call reads and
// writes on a parsed tree, and a table of typed parameters loaded from a file. S() only shortens
// the building of string arguments. The accessor and table tests change their data as they go, so
// later expectations depend on earlier calls and the order of lines matters. The table test
// finally loads a broken file over the good one to see what remains.
xml_string S(const char* text) { return xml_string(text); }

TEST(XmlValueHelpers, TextForms) {
    // The section ends at the first "]]>" and what follows is dropped.
    EXPECT_EQ(ExtractCData(S("<![CDATA[a]]>b]]>")).str(), "a");
    // The text must begin with the section. With a blank in front, or with no end mark as in the
    // next line, it comes back unchanged.
    EXPECT_EQ(ExtractCData(S(" <![CDATA[a]]>")).str(), " <![CDATA[a]]>");
    EXPECT_EQ(ExtractCData(S("<![CDATA[a")).str(), "<![CDATA[a");
    EXPECT_EQ(ExtractCData(S("<![CDATA[]]>")).str(), "");
    EXPECT_EQ(PackCData(S("x")).str(), "<![CDATA[x]]>");
    // Only upper-case hexadecimal digits are accepted.
    EXPECT_EQ(HexNibble2Int('a'), -1);
    EXPECT_EQ(HexNibble2Int('F'), 15);

    // The buffer starts with nonzero bytes so that a zero written by the conversion can be told
    // from an untouched one.
    unsigned char two[2] = {9, 9};
    EXPECT_FALSE(XML2Bin("A0ff", two, 2));
    EXPECT_EQ(two[0], 0xA0);
    // "A0" was already stored when "ff" was refused. The bad pair leaves a zero, so after a false
    // result the buffer may be partly filled.
    EXPECT_EQ(two[1], 0);
    two[0] = 9;
    EXPECT_FALSE(XML2Bin("A0F", two, 2));
    // Two bytes need four digits. With three, even the valid pair "A0" is not kept.
    EXPECT_EQ(two[0], 0);
    EXPECT_TRUE(XML2Bin("00AB", two, 2));
    EXPECT_EQ(Bin2XML(two, 2).str(), "00AB");

    // "#" is the escape sign and is doubled to stand for itself; "<" becomes its decimal code 60
    // between "#" and ";".
    EXPECT_EQ(String2XML("a#b<c", false).str(), "a##b#60;c");
    EXPECT_EQ(String2XML("x", true).str(), "'x'");
    // Bytes above 127 are written as unsigned values, so \xE9 gives 233 and not a negative number.
    EXPECT_EQ(String2XML("\n\xE9", false).str(), "#10;#233;");
    EXPECT_EQ(XML2String("a##b#60;c", nullptr, false).str(), "a#b<c");
    // Without the closing ";" this is not an escape and stays as it is.
    EXPECT_EQ(XML2String("#12x", nullptr, false).str(), "#12x");
    EXPECT_EQ(XML2String("'abc'", nullptr, true).str(), "abc");
    EXPECT_EQ(XML2String(nullptr, "d", false).str(), "d");
    // A null text yields the default, but an empty one throws when quotes are expected.
    EXPECT_THROW(XML2String("", nullptr, true), std::out_of_range);
    const char* sample = "any \"text\" with # and <tags> & \x01 bytes \xFF";
    for (bool quote : {false, true})
        EXPECT_EQ(XML2String(String2XML(sample, quote).c_str(), nullptr, quote).str(), sample);

    // The lowest byte comes first: 1 + 2 * 256 + 3 * 65536 = 197121.
    EXPECT_EQ(Color2XML(197121).str(), "1,2,3");
    // A missing third part counts as 0, giving 1 + 2 * 256 = 513. The default is used only when
    // the text is empty.
    EXPECT_EQ(XML2Color(S("1,2"), 7), 513u);
    EXPECT_EQ(XML2Color(S(""), 7), 7u);

    EXPECT_EQ(AttribVal(S("k=1 name=Val x=2"), S("name"), S(""), 0).str(), "Val");
    // With -1 as the last argument the value comes back in lower case.
    EXPECT_EQ(AttribVal(S("k=1 name=Val x=2"), S("name"), S(""), -1).str(), "val");
    EXPECT_EQ(AttribVal(S("name=Val"), S("name"), S(""), 0).str(), "Val");
    // The name has to match as a whole word, so the end of "myname" does not count.
    EXPECT_EQ(AttribVal(S("myname=Val"), S("name"), S(""), 0).str(), "");
}

TEST(XmlValueHelpers, CheckedCastsAndElementObjects) {
    xml::Element e("e");
    xml::Comment c("c");
    EXPECT_EQ(&ELEMENT(e), &e);
    // A node of another kind gives the null node instead of a wrongly typed reference.
    EXPECT_TRUE(ELEMENT(c).IsNull());
    EXPECT_TRUE(CATTRIBUTE(e).IsNull());
    EXPECT_EQ(GetElementValue(xml::Element::null).str(), "");

    qv_xml_handler h;
    xml_string error;
    ASSERT_EQ(h.LoadFromString(S("<r><a id='7'/><b/></r>"), error, nullptr), 0);
    qv_xml_node a(&h, &h.GetRoot()->GetElement("a"));
    EXPECT_EQ(a.id(), 7);
    qv_xml_node b(&h, &h.GetRoot()->GetElement("b"));
    EXPECT_EQ(b.id(), -1);
    // Without a target element the object writes to the one it was built from, so b gains the id
    // "-1" that stood for a missing one.
    EXPECT_TRUE(b.ToElem(&h, nullptr));
    EXPECT_EQ(h.GetRoot()->GetElement("b").GetAttribute("id").GetValue(), "-1");
    EXPECT_FALSE(b.ToElem(nullptr, nullptr));
}

TEST(XmlAccessors, GetAndSet) {
    auto out = xml_test::ParseText(
        "<r><f>2</f><y>yes</y><m>-1</m><t>12abc</t><w>abc</w><e></e><c>153,102,51</c>"
        "<big>300,0,0</big><fail>#fail#</fail></r>");
    ASSERT_EQ(out.code, 0);
    xml::Element* r = &out.document->GetRoot("");
    const xml_string none;
    EXPECT_TRUE(new_xml::get_b(r, none, S("f"), false, 0));
    // The text is read as a number and must be above zero: "yes" reads as 0 and is false despite
    // the default of true. The default applies only when the node is missing.
    EXPECT_FALSE(new_xml::get_b(r, none, S("y"), true, 0));
    EXPECT_FALSE(new_xml::get_b(r, none, S("m"), true, 0));
    EXPECT_TRUE(new_xml::get_b(r, none, S("missing"), true, 0));
    EXPECT_EQ(new_xml::get_i(r, none, S("t"), 5, 0), 12);
    EXPECT_EQ(new_xml::get_i64(r, none, S("t"), 5, 0), 12);
    // The 64-bit read throws for text without a number, so its default of 5 does not cover bad or
    // empty content.
    EXPECT_THROW(new_xml::get_i64(r, none, S("w"), 5, 0), std::invalid_argument);
    EXPECT_THROW(new_xml::get_i64(r, none, S("e"), 5, 0), std::invalid_argument);
    // 153 + 102 * 256 + 51 * 65536 = 3368601.
    EXPECT_EQ(new_xml::get_clr(r, none, S("c"), 1, 0), 3368601u);
    // Each part is cut to a byte: 300 - 256 = 44.
    EXPECT_EQ(new_xml::get_clr(r, none, S("big"), 1, 0), 44u);
    EXPECT_EQ(new_xml::get_clr(r, none, S("e"), 1, 0), 1u);
    // The stored text "#fail#" is treated like a missing value and gives the default.
    EXPECT_EQ(new_xml::get_i(r, none, S("fail"), 5, 0), 5);
    EXPECT_EQ(new_xml::get(r, S("x"), S("f"), S("d"), 0).str(), "d");
    EXPECT_TRUE(new_xml::get_node(r, S("f"), S("x"), 0)->IsNull());
    // A null start gives a null pointer, while a failed lookup gives a pointer to the null node.
    // Callers have to expect both.
    EXPECT_EQ(new_xml::get_node(nullptr, S("f"), none, 0), nullptr);

    EXPECT_TRUE(new_xml::set_clr(r, 3368601u, none, S("c2"), 0, 1));
    EXPECT_EQ(new_xml::get(r, none, S("c2"), none, 0).str(), "153,102,51");
    EXPECT_TRUE(new_xml::set_d(r, 1.5, none, S("d"), 0, 1, none));
    EXPECT_EQ(new_xml::get(r, none, S("d"), none, 0).str(), "1.500000");
    EXPECT_TRUE(new_xml::set_d(r, 1.5, none, S("d"), 0, 1, S("%.2f")));
    EXPECT_EQ(new_xml::get(r, none, S("d"), none, 0).str(), "1.50");
    EXPECT_TRUE(new_xml::set_d(r, 1.5, none, S("d"), 0, 1, S("%s%n")));  // not a number format: "%f"
    EXPECT_EQ(new_xml::get(r, none, S("d"), none, 0).str(), "1.500000");
    // With an empty path and no third child element, the attribute lands on the element itself.
    EXPECT_TRUE(new_xml::set_i(r, 4, S("attr"), none, 20, 1));
    EXPECT_EQ(r->GetAttribute("attr").GetValue(), "4");
    // With 0 as the last argument a missing node is not created and the call reports false.
    EXPECT_FALSE(new_xml::set_i(r, 4, none, S("nothing"), 0, 0));
    EXPECT_EQ((',' + S("x")).str(), ",x");
}

TEST(XmlParamTable, LoadsTypedParameters) {
    vlx_test::temp_dir dir;
    std::string file = (dir / "params.xml").string();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(file) << "<root><e id='1' type='i'>5</e>"
                           "<PAGE id='2'><Cat id='3'><E id='4' type='i'> 42 </E><e id='5' type='f'>1</e>"
                           "<e id='6' type='b'>1</e><e id='7' type='d'>2.5</e><e id='8'>untyped</e>"
                           "<e id='9' type='file'>/tmp/x</e><e id='4' type='i'>99</e><e id='10' type='i'>256</e>"
                           "</Cat></PAGE><cat><e id='11' type='i'>1</e></cat></root>";
    qv_xml_param_map table;
    ASSERT_TRUE(table.load(xml_string(file)));
    // The key is the id, the category and the page; -1 stands for a level the entry does not have.
    EXPECT_EQ(table.geti(1, -1, -1, 0), 5);
    EXPECT_EQ(table.geti(4, 3, 2, 0), 42);   // first one under the key wins
    EXPECT_EQ(table.geti(5, 3, 2, -7), -7);  // type "f" is not filed
    EXPECT_TRUE(table.getb(6, 3, 2, false));
    EXPECT_DOUBLE_EQ(table.getd(7, 3, 2, 0), 2.5);
    EXPECT_EQ(table.geti(8, 3, 2, -7), -7);  // no type attribute
    EXPECT_STREQ(table.gets(9, 3, 2), "/tmp/x");
    EXPECT_FALSE(table.getb(10, 3, 2, true));   // only the first byte of 256
    EXPECT_EQ(table.geti(11, -1, -1, -7), -7);  // "cat" without id is passed over
    EXPECT_STREQ(table.gets(99, 0, 0), "");
    // An unknown key yields a placeholder object with id -1 and not a null pointer.
    EXPECT_EQ(table.get(99, 0, 0)->id(), -1);
    EXPECT_TRUE(table.seti(8, 1, -1, -1));
    EXPECT_EQ(table.geti(1, -1, -1, 0), 8);
    // Setting changes existing entries only; an unknown key is not added.
    EXPECT_FALSE(table.seti(8, 99, 0, 0));
    std::string longText(2000, 'x');
    EXPECT_TRUE(table.sets(longText.c_str(), 9, 3, 2));
    // The text is cut to 999 characters, although the call above reported success.
    EXPECT_EQ(std::string(table.gets(9, 3, 2)).size(), 999u);

    // 1000 in the first place equals 1 in the second, so keys stay distinct only while ids are
    // below 1000.
    EXPECT_EQ(qv_xml_param::generate_unique_id(1000, 0, 5), qv_xml_param::generate_unique_id(0, 1, 5));
    // The third number counts millions: 3000 gives 3000000000, which as a signed int is
    // -1294967296.
    EXPECT_EQ(qv_xml_param::generate_unique_id(0, 0, 3000), static_cast<int>(3000000000u));  // wraps, no overflow

    std::ofstream(file) << "<broken>";
    EXPECT_FALSE(table.load(xml_string(file)));
    // A failed load does not keep the old entries: the 8 stored above is gone and the default
    // comes back.
    EXPECT_EQ(table.geti(1, -1, -1, -7), -7);
}

}  // namespace
