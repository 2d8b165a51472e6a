// What the parser builds from well-formed text.
#include <gtest/gtest.h>

#include "tests/src/xml/parse_helpers.h"

using namespace xml;
using xml_test::ParseText;

namespace {

// Short well-formed texts are parsed and the resulting trees inspected node by node; the later
// tests also alter the document to check its UID index. Parsed() unwraps an outcome: an unexpected
// failure is reported with its position, and a missing document throws, which ends the test before
// a null pointer is used. The document still belongs to the Outcome, so each test keeps that in a
// local variable for as long as it uses references into the tree.
Document& Parsed(xml_test::Outcome& out) {
    EXPECT_EQ(out.code, 0) << "line " << out.line << " column " << out.column;
    if (!out.document) throw std::runtime_error("no document");
    return *out.document;
}

TEST(XmlParser, ContentNodesKeepTheirBoundaries) {
    auto out = ParseText("<a></a>");
    Element& a = Parsed(out).GetRoot("");
    // A start and end tag with nothing between them still give one empty text node, while "<a/>"
    // below has no children at all.
    ASSERT_EQ(a.GetChildren().size(), 1u);
    EXPECT_TRUE(a.GetChild(0).IsKindOf(KIND_TEXT));
    EXPECT_EQ(a.GetChild(0).GetData(), "");

    auto empty = ParseText("<a/>");
    EXPECT_TRUE(Parsed(empty).GetRoot("").IsEmpty());

    // Texts before every piece of markup are kept even when empty.
    auto nested = ParseText("<a><b/></a>");
    Element& root = Parsed(nested).GetRoot("");
    // The children are an empty text, b and another empty text. Code that addresses children by
    // plain index has to count these texts.
    ASSERT_EQ(root.GetChildren().size(), 3u);
    EXPECT_TRUE(root.GetChild(0).IsKindOf(KIND_TEXT));
    EXPECT_EQ(root.GetChild(1).GetName(), "b");
    EXPECT_TRUE(root.GetChild(2).IsKindOf(KIND_TEXT));
}

TEST(XmlParser, ReferencesInContentAndAttributes) {
    auto out = ParseText("<a v='x&amp;y' w=\"it's\">&#x41;&#65;&#321;&lt;&gt;&amp;&apos;&quot;</a>");
    Element& a = Parsed(out).GetRoot("");
    // The three A's come from hexadecimal 41, decimal 65 and 321, whose low byte is 65.
    EXPECT_EQ(a.GetValue(), "AAA<>&'\"");
    Attribute& v = a.GetAttribute("v");
    // A reference splits the attribute value into separate nodes, and GetValue() joins them again
    // to "x&y".
    ASSERT_EQ(v.GetChildren().size(), 3u);  // text, entity reference, text
    EXPECT_TRUE(v.GetChild(1).IsKindOf(KIND_REFERENCE));
    EXPECT_EQ(v.GetChild(1).GetName(), "amp");
    EXPECT_EQ(v.GetValue(), "x&y");
    EXPECT_EQ(a.GetAttribute("w").GetValue(), "it's");
}

TEST(XmlParser, RepeatedAttributesAndSpecialSpace) {
    auto out = ParseText(
        "<a x='1' x='2'><p xml:space='preserve'> a  b </p><d xml:space='default'> a  b </d>"
        "<u XML:space='preserve'> a  b </u></a>");
    Element& a = Parsed(out).GetRoot("");
    // A repeated attribute is not an error: both are kept in order, and the second argument of
    // GetAttribute picks one.
    EXPECT_EQ(a.GetAttributes().size(), 2u);
    EXPECT_EQ(a.GetAttribute("x", 1).GetValue(), "2");
    EXPECT_TRUE(a.GetElement("p").GetPreserveSpace());
    // With the flag set, GetValue() returns the text untouched. Without it, the same text is
    // normalized to "a b".
    EXPECT_EQ(a.GetElement("p").GetValue(), " a  b ");
    EXPECT_FALSE(a.GetElement("d").GetPreserveSpace());
    EXPECT_EQ(a.GetElement("d").GetValue(), "a b");
    // The attribute name is matched by case, so "XML:space" is an ordinary attribute and does not
    // set the flag.
    EXPECT_FALSE(a.GetElement("u").GetPreserveSpace());
}

TEST(XmlParser, CommentsPisAndCdata) {
    auto out = ParseText("<!-- head --><?go now?><a><!-- a - b --><![CDATA[<x>&\x01]]]]><?p?>]]</a><!--tail-->");
    Document& doc = Parsed(out);
    Element& a = doc.GetRoot("");
    EXPECT_EQ(doc.GetChild(0, KIND_COMMENT).GetData(), " head ");
    // Comments before and after the root are children of the document and share one count, so the
    // one after the root is number 1.
    EXPECT_EQ(doc.GetChild(1, KIND_COMMENT).GetData(), "tail");
    EXPECT_EQ(doc.GetChild(0, KIND_PI).GetName(), "go");
    // The blank between the name and the data belongs to neither.
    EXPECT_EQ(doc.GetChild(0, KIND_PI).GetData(), "now");
    EXPECT_EQ(a.GetComment().GetData(), " a - b ");
    // The section ends at the first "]]>", so of the four brackets two stay in the data. The \x01
    // byte is accepted here, while in plain content it is an error.
    EXPECT_EQ(a.GetCData().GetData(), "<x>&\x01]]");
    EXPECT_EQ(a.GetPi("p").GetData(), "");
    // "]]" is refused in content only when ">" follows, so here it is ordinary text.
    EXPECT_EQ(a.GetChild(static_cast<int>(a.GetChildren().size()) - 1).GetData(), "]]");
}

TEST(XmlParser, XmlDeclarationIsStoredAsRead) {
    auto out = ParseText("<?xml version='1.0' encoding='latin1' standalone='no'?><a/>");
    Document& doc = Parsed(out);
    EXPECT_EQ(doc.GetVersion(), "1.0");
    // The encoding name is merely stored. Any name in quotes will do.
    EXPECT_EQ(doc.GetEncoding(), "latin1");
    EXPECT_FALSE(doc.GetStandalone());
    auto plain = ParseText("<a/>");
    EXPECT_EQ(Parsed(plain).GetEncoding(), "UTF-8");
    EXPECT_TRUE(Parsed(plain).GetStandalone());
}

TEST(XmlParser, RawBytesAndLineEndsAreKept) {
    auto out = ParseText("<a>caf\xC3\xA9\r\nx</a>");
    // Neither the two bytes of the accented letter nor the "\r\n" pair is converted.
    EXPECT_EQ(Parsed(out).GetRoot("").GetChild(0).GetData(), "caf\xC3\xA9\r\nx");
}

TEST(XmlParser, NulByteAfterRootEndsTheInput) {
    // The explicit length is needed because a plain literal would end at the zero byte: 4 + 1 + 7
    // + 2 = 14.
    std::string text("<a/>\0garbage<<", 14);
    auto out = ParseText(text);
    EXPECT_EQ(out.code, 0);
}

TEST(XmlParser, RootNameGivenToParseIsReplacedByTheParsedRoot) {
    auto out = ParseText("<b/>", false, "a");
    Document& doc = Parsed(out);
    // The root created from the given name stays in the child list, but GetRoot() answers with the
    // parsed one.
    EXPECT_EQ(doc.GetChildren().size(), 2u);
    EXPECT_EQ(doc.GetRoot("").GetName(), "b");
}

TEST(XmlParser, GetRootFollowsPaths) {
    auto out = ParseText("<r><b><c i='0'/><c i='1'/></b><b><c i='2'/></b></r>");
    Document& doc = Parsed(out);
    EXPECT_EQ(doc.GetRoot("", 0).GetName(), "r");
    // The index applies to the last name of the path: number 1 of "b/c" is the second c inside the
    // first b.
    EXPECT_EQ(doc.GetRoot("b/c", 1).GetAttribute("i").GetValue(), "1");
    EXPECT_EQ(doc.GetRoot("b\\c", 0).GetAttribute("i").GetValue(), "0");
    EXPECT_TRUE(doc.GetRoot("b", -1).IsNull());
    EXPECT_TRUE(doc.GetRoot("b/x", 0).IsNull());
    // Without a path the root itself is returned and the index plays no part.
    EXPECT_TRUE(doc.GetRoot(static_cast<const char*>(nullptr), 3).GetName() == "r");
    Document rootless(nullptr, 16);
    EXPECT_TRUE(rootless.GetRoot("b").IsNull());
    EXPECT_TRUE(rootless.GetRoot("").IsNull());
}

TEST(XmlParser, UidIndexHoldsOnlyTheRootAndForgetsDeletedElements) {
    auto out = ParseText("<r><c/></r>", true);
    Document& doc = Parsed(out);
    Element& root = doc.GetRoot("");
    Element& child = root.GetElement("c");
    EXPECT_EQ(doc.GetByUID(root.GetUID()), &root);
    // Elements below the root are not entered, so a null result does not mean that the number is
    // unused in the tree.
    EXPECT_EQ(doc.GetByUID(child.GetUID()), nullptr);

    auto off = ParseText("<r/>", false);
    EXPECT_EQ(Parsed(off).GetByUID(Parsed(off).GetRoot("").GetUID()), nullptr);

    // A deleted root is never handed out again.
    unsigned long uid = root.GetUID();
    // The number was read beforehand because root refers to a deleted element from here on.
    doc.DeleteChildren();
    doc.SetRoot(nullptr);
    EXPECT_EQ(doc.GetByUID(uid), nullptr);
}

TEST(XmlParser, OverwriteReplacesTheIndexedRootAndKeepsTheIndexCurrent) {
    auto out = ParseText("<!--c--><r><old/></r>", true);
    Document& doc = Parsed(out);
    unsigned long uid = doc.GetRoot("").GetUID();
    Element replacement("n");
    replacement.AddElementInto("inner");
    // The replacement lives on the stack, so the document has to take a copy. That copy keeps the
    // replacement's number and its children.
    doc.Overwrite(uid, &replacement);
    Element& root = doc.GetRoot("");
    EXPECT_EQ(root.GetName(), "n");
    EXPECT_EQ(&doc.GetChild(1), &root);  // at the old place, after the comment
    EXPECT_EQ(root.GetUID(), replacement.GetUID());
    EXPECT_FALSE(root.GetElement("inner").IsNull());
    EXPECT_EQ(doc.GetByUID(uid), nullptr);
    EXPECT_EQ(doc.GetByUID(replacement.GetUID()), &root);
    // Unknown numbers and null arguments change nothing.
    doc.Overwrite(uid, &replacement);
    doc.Overwrite(root.GetUID(), nullptr);
    doc.Overwrite(root.GetUID(), &Element::null);
    // The address is unchanged, so none of the three calls replaced the root, not even by an equal
    // copy.
    EXPECT_EQ(&doc.GetRoot(""), &root);
}

TEST(XmlParser, DoctypeIsReadAndIgnored) {
    auto out = ParseText("<?xml version='1.0'?><!-- x --><!DOCTYPE r SYSTEM 'r.dtd' [<!ELEMENT r ANY>]> <r/>");
    Document& doc = Parsed(out);
    EXPECT_EQ(doc.GetRoot("").GetName(), "r");
    // The declaration, the DOCTYPE and the blank before the root leave no nodes behind.
    EXPECT_EQ(doc.GetChildren().size(), 2u);  // the comment and the root
}

}  // namespace
