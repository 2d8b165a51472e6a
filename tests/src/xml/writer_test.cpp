// The writer: layout in both modes, escaping, and text that parses back to the same document.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "src/xml/Writer.h"
#include "tests/src/xml/parse_helpers.h"

using namespace xml;

namespace {

// The indenting text of a document; the 128 MiB presizing is switched off to keep the tests quick.
std::string Written(Document& doc) {
    // The limit is set per document and must be in place before GenerateXML runs, as that call
    // does the presizing.
    doc.SetBufferSize(0);
    return doc.GenerateXML();
}

// Writes one node in the preserve mode, which the null indent argument selects. No XML declaration
// comes out, because the node is written by itself and not through its Document.
std::string Preserved(const Node& node) {
    std::string out;
    GenerateContext context(out, nullptr, 1);
    node.GenerateXML(context);
    // GetPosition() is the index of the last character written, so one more is the length of the
    // text; whatever the string holds beyond it is cut off.
    out.resize(static_cast<size_t>(context.GetPosition() + 1));
    return out;
}

TEST(XmlWriter, IndentingAndPreserveModes) {
    Document doc("a", 64);
    Element& a = doc.GetRoot("");
    a.AddElementInto("b").CreateAttribute("x").AddText("1");
    a.AddElementInto("c").AddText("text");
    EXPECT_EQ(doc.GenerateXML(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>\n  <b x=\"1\"/>\n  <c>text</c>\n</a>");
    // The same tree without layout: no spaces or line feeds appear that are not in the document.
    EXPECT_EQ(Preserved(a), "<a><b x=\"1\"/><c>text</c></a>");
}

TEST(XmlWriter, TextsAndLayoutRules) {
    Document doc("r", 0);
    Element& r = doc.GetRoot("");
    // Text made only of white space shrinks to nothing here, but the element still has a child and
    // so gets a start and an end tag rather than <ws/>.
    r.AddElementInto("ws").AddText(" \n\t ");
    // Indenting joins a run of white space into one space, so two spaces, a line feed and a space
    // become one; the preserve mode further down keeps all four characters.
    r.AddElementInto("two").AddText("a  \n b");
    r.AddElementInto("q").AddText("say \"hi\"");
    r.AddElementInto("pi").Add(new Pi("go", ""));
    Element& mixed = r.AddElementInto("mixed");
    mixed.AddElementInto("k");
    // Text that follows an element stays on that element's line, while the end tag gets its own
    // line because mixed holds a child element.
    mixed.AddText("tail");
    Element& refs = r.AddElementInto("refs");
    // References are written in upper-case hex without padding: 65 gives &#x41;, 10 gives &#xA;
    // and 0 still gives one digit. None of them adds a line break.
    refs.Add(new CharRef(65));
    refs.Add(new CharRef(10));
    refs.Add(new CharRef(0));
    refs.Add(new EntityRef("amp"));
    std::string text = doc.GenerateXML();
    EXPECT_NE(text.find("<ws></ws>"), std::string::npos);
    EXPECT_NE(text.find("<two>a b</two>"), std::string::npos);
    EXPECT_NE(text.find("<q>say &quot;hi&quot;</q>"), std::string::npos);
    EXPECT_NE(text.find("<?go?>"), std::string::npos);
    EXPECT_NE(text.find("  <mixed>\n    <k/>tail\n  </mixed>"), std::string::npos);
    EXPECT_NE(text.find("<refs>&#x41;&#xA;&#x0;&amp;</refs>"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "</r>");  // no line feed after the root

    EXPECT_EQ(Preserved(r.GetElement("two")), "<two>a  \n b</two>");
    EXPECT_EQ(Preserved(r.GetElement("q")), "<q>say &quot;hi&quot;</q>");
}

TEST(XmlWriter, IndentingKeepsSpacesThatAreData) {
    // Spaces beside a reference, and content under xml:space="preserve", read back unchanged.
    auto first = xml_test::ParseText("<r><a>x &amp; y</a><p xml:space='preserve'> 1  <i> 2 </i>\n</p><z/></r>");
    ASSERT_EQ(first.code, 0);
    std::string text = Written(*first.document);
    EXPECT_NE(text.find("<a>x &amp; y</a>"), std::string::npos) << text;
    // Nothing is added inside p, not even before its end tag; indenting starts again with its
    // sibling z.
    EXPECT_NE(text.find("  <p xml:space=\"preserve\"> 1  <i> 2 </i>\n</p>\n  <z/>"), std::string::npos) << text;
    auto second = xml_test::ParseText(text);
    ASSERT_EQ(second.code, 0);
    EXPECT_EQ(second.document->GetRoot("p").GetValue(), " 1  2\n");
    // Writing what was read back gives the identical text, so layout does not grow with each pass.
    EXPECT_EQ(Written(*second.document), text);
}

TEST(XmlWriter, EmptyTextBetweenCommentAndElementLeavesAnEmptyLine) {
    Element with("w");
    with.Add(new Comment(with, "c"));
    // These spaces shrink to nothing, yet the text child still takes its place in the layout,
    // which is the empty line expected below. The second element leaves the text out for
    // comparison.
    with.AddText("   ");
    with.AddElementInto("e");
    Element without("w");
    without.Add(new Comment(without, "c"));
    without.AddElementInto("e");
    auto indented = [](const Element& e) {
        std::string out;
        // A non-null indent selects the indenting layout, where Preserved passes null; the node
        // then starts with a line feed of its own.
        GenerateContext context(out, "", 0);
        e.GenerateXML(context);
        out.resize(static_cast<size_t>(context.GetPosition() + 1));
        return out;
    };
    EXPECT_EQ(indented(with), "\n<w>\n  <!--c-->\n\n  <e/>\n</w>");
    EXPECT_EQ(indented(without), "\n<w>\n  <!--c-->\n  <e/>\n</w>");
}

TEST(XmlWriter, TrailingCommentEndsWithLineFeedAndOldOutputIsCut) {
    Document doc("r", 0);
    doc.Add(new Comment(doc, "end"));
    // The string starts longer than the document's text, so any x left at its end would show that
    // the old content was not cut.
    std::string out(5000, 'x');
    doc.GenerateXML(out);
    EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r/>\n<!--end-->\n");
}

// Every kind of node, with markup characters in texts and attribute values.
const char* kEveryKind =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!-- prolog -->\n"
    "<?app run?>\n"
    "<root a=\"x &lt; y &amp; &quot;z&quot;\" b='it&apos;s'>\n"
    "  <t>1 &lt; 2 &amp;&amp; 3 &gt; 2 ]]&gt; &#x41;&#66;</t>\n"
    "  <!-- note -->\n"
    "  <![CDATA[<raw> & ]]>\n"
    "  <?inner data?>\n"
    "  <empty/>\n"
    "  <p xml:space=\"preserve\">  keep   this  </p>\n"
    "  <n><m k=\"v\">deep</m></n>\n"
    "</root>\n"
    "<!-- epilog -->";

// Compares two nodes and, for elements, everything below them. A failed ASSERT returns only from
// the current call, so callers higher up carry on and may report further differences.
void ExpectSameTree(const Node& a, const Node& b) {
    // The kinds must agree before the casts below, since only a is tested for being an element.
    ASSERT_EQ(a.IsKindOf(KIND_ELEMENT), b.IsKindOf(KIND_ELEMENT));
    EXPECT_EQ(a.GetName(), b.GetName());
    EXPECT_EQ(a.GetValue(), b.GetValue());
    if (!a.IsKindOf(KIND_ELEMENT)) return;
    const Element& ea = static_cast<const Element&>(a);
    const Element& eb = static_cast<const Element&>(b);
    // Equal sizes are required first, because the loop uses a's count to index b's list.
    ASSERT_EQ(ea.GetAttributes().size(), eb.GetAttributes().size());
    for (size_t i = 0; i < ea.GetAttributes().size(); ++i) {
        EXPECT_EQ(ea.GetAttributes()[i]->GetName(), eb.GetAttributes()[i]->GetName());
        EXPECT_EQ(ea.GetAttributes()[i]->GetValue(), eb.GetAttributes()[i]->GetValue());
    }
    // GetElement gives a null element, not a null pointer, past the last child. Both sides must
    // reach it at the same index, so a missing or extra child is noticed.
    for (int i = 0;; ++i) {
        const Element& ca = ea.GetElement(i);
        const Element& cb = eb.GetElement(i);
        ASSERT_EQ(ca.IsNull(), cb.IsNull());
        if (ca.IsNull()) break;
        ExpectSameTree(ca, cb);
    }
    // The loop above sees only child elements, so other kinds are compared by their data. Four of
    // each is enough for kEveryKind, where no element holds more than one of a kind.
    for (int kind : {KIND_COMMENT, KIND_PI, KIND_CDATA})
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ea.GetChild(i, kind).GetData(), eb.GetChild(i, kind).GetData());
}

TEST(XmlWriter, RoundTripKeepsEveryNodeKindAndValue) {
    auto first = xml_test::ParseText(kEveryKind);
    ASSERT_EQ(first.code, 0) << first.line << ":" << first.column;
    Element& root = first.document->GetRoot("");
    EXPECT_EQ(root.GetAttribute("a").GetValue(), "x < y & \"z\"");
    // Both forms of character reference are resolved: hex 41 is A and decimal 66 is B.
    EXPECT_EQ(root.GetElement("t").GetValue(), "1 < 2 && 3 > 2 ]]> AB");

    std::string written = Written(*first.document);
    auto second = xml_test::ParseText(written);
    ASSERT_EQ(second.code, 0) << written;
    ExpectSameTree(root, second.document->GetRoot(""));
    // Nodes beside the root are outside ExpectSameTree and are checked here. The index counts
    // within one kind, so the epilog is comment 1 although other nodes stand between the two.
    EXPECT_EQ(second.document->GetChild(0, KIND_COMMENT).GetData(), " prolog ");
    EXPECT_EQ(second.document->GetChild(1, KIND_COMMENT).GetData(), " epilog ");
    EXPECT_EQ(second.document->GetChild(0, KIND_PI).GetData(), "run");
    // Written again, the text is stable.
    EXPECT_EQ(Written(*second.document), written);

    // A subtree in the preserve mode also reads back as the same element.
    std::string snapshot = Preserved(root);
    auto third = xml_test::ParseText(snapshot);
    ASSERT_EQ(third.code, 0) << snapshot;
    ExpectSameTree(root, third.document->GetRoot(""));
    EXPECT_EQ(third.document->GetRoot("").GetElement("p").GetValue(), "  keep   this  ");
}

TEST(XmlWriter, ValuesSetInCodeWithMarkupReadBack) {
    Document doc("r", 0);
    Element& r = doc.GetRoot("");
    // The values go in unescaped; the writer must escape them so that the parser gives back the
    // same characters.
    Value(r.CreateElement("v")).Set("a<b & c\"d ]]> e");
    Value(r.CreateAttribute("k")).Set("<&\">");
    auto back = xml_test::ParseText(doc.GenerateXML());
    ASSERT_EQ(back.code, 0);
    EXPECT_EQ(back.document->GetRoot("v").GetValue(), "a<b & c\"d ]]> e");
    EXPECT_EQ(back.document->GetRoot("").GetAttribute("k").GetValue(), "<&\">");
}

TEST(XmlWriter, HexTextFunctions) {
    unsigned char c = 0;
    struct {
        // Reading stops at the first character that is not a digit or an upper-case A to F: 7x and
        // 7f both give 7, and x7 gives 0.
        const char* text;
        unsigned char value;
    } pairs[] = {{"7F", 127}, {"7x", 7}, {"x7", 0}, {"7f", 7}, {"00", 0}, {"FF", 255}};
    for (auto& p : pairs) {
        Hex2Char(p.text, c);
        EXPECT_EQ(c, p.value) << p.text;
    }
    char two[3];
    Char2Hex(0xAB, two);
    EXPECT_STREQ(two, "AB");
    const unsigned char bytes[] = {0x00, 0x1F, 0xFE};
    // Two digits for each of the three bytes and a terminating zero make seven.
    char hex[7];
    CharStr2HexStr(bytes, hex, 3);
    EXPECT_STREQ(hex, "001FFE");
    unsigned char back[3];
    // The count is in bytes, not in hex digits.
    HexStr2CharStr("001FFE", back, 3);
    EXPECT_EQ(std::memcmp(back, bytes, 3), 0);
    char buffer[8];
    // Digits are filled in from the end of the buffer and the result is the index just before the
    // first one. With 8 places the zero is at 7 and 2BC at 4 to 6, which gives 3.
    int pos = Int2Chars(0x2BC, buffer, 8);
    EXPECT_EQ(pos, 3);
    EXPECT_STREQ(buffer + pos + 1, "2BC");
    // Zero writes no digit at all: 6 is the place directly before the terminator.
    EXPECT_EQ(Int2Chars(0, buffer, 8), 6);
    EXPECT_EQ(Int2Chars(0x7FFFFFFF, buffer, 4), -1);  // too small: stops at the buffer's start
    // Rounds up to a multiple of the second argument: 10 becomes 12 and 12 stays. A zero divisor
    // gives 0 instead of a division by zero.
    EXPECT_EQ(NextModuloN(10, 4), 12u);
    EXPECT_EQ(NextModuloN(12, 4), 12u);
    EXPECT_EQ(NextModuloN(0, 4), 0u);
    EXPECT_EQ(NextModuloN(10, 0), 0u);
}

}  // namespace
