// Element operations: attributes, lookups, creation, placement, sorting, replacing and deleting.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "src/xml/Elements.h"

using namespace xml;

namespace {

// Elements appear under their full name and other nodes by two characters, "#t" for text and "#c"
// for a comment, so one string shows the order of mixed children.
std::string Names(const NodeContainer& c) {
    std::string out;
    for (const Node* n : c.GetChildren()) {
        if (!out.empty()) out += ',';
        out += n->IsKindOf(KIND_ELEMENT) ? n->GetName() : n->GetName().substr(0, 2);
    }
    return out;
}

TEST(XmlElementOps, Attributes) {
    Element e("e");
    EXPECT_FALSE(e.AddAttribute(nullptr));
    e.AddAttribute(new Attribute(e, "k"));
    // A second attribute of the same name is kept, not merged, and the index after the name tells
    // the two apart.
    e.AddAttribute(new Attribute(e, "k"));
    e.GetAttribute("k", 1).AddText("second");
    EXPECT_EQ(e.GetAttribute("k", 1).GetValue(), "second");
    EXPECT_EQ(&static_cast<const Element&>(e)["k"], &e.GetAttribute("k", 0));
    // A negative index finds no attribute, unlike GetElement and GetComment below, which take -1
    // as the first.
    EXPECT_TRUE(e.GetAttribute("k", -1).IsNull());
    EXPECT_TRUE(e.GetAttribute("k", 2).IsNull());
    EXPECT_TRUE(e.GetAttribute(5).IsNull());
    EXPECT_EQ(&e.CreateAttribute("k"), &e.GetAttribute("k", 0));
    EXPECT_EQ(e.GetAttributes().size(), 2u);
    EXPECT_TRUE(e.DeleteAttribute("k"));
    EXPECT_EQ(e.GetAttribute("k").GetValue(), "second");  // the first was removed
    EXPECT_FALSE(e.DeleteAttribute("none"));
    EXPECT_FALSE(e.DeleteAttribute(nullptr));
    // On a non-const element the brackets create a missing attribute. The const form above only
    // looks up.
    Attribute& made = e["new"];
    EXPECT_EQ(made.GetName(), "new");
    EXPECT_EQ(made.GetParent(), &e);
    EXPECT_THROW(e.CreateAttribute(nullptr), std::logic_error);
}

TEST(XmlElementOps, ChildElementsByIndexAndPath) {
    Element e("e");
    e.AddText("t");
    Element& A = e.AddElementInto("A");
    e.Add(new Comment(e, "c"));
    Element& B = e.AddElementInto("B");
    // The index counts elements only: the text and the comment are skipped, so B, the fourth
    // child, has index 1.
    EXPECT_EQ(&e.GetElement(1), &B);
    EXPECT_EQ(&e.GetElement(-1), &A);
    EXPECT_TRUE(e.GetElement(2).IsNull());

    // CreateElement("c", 2) fills up to the index, making three c elements and returning the last.
    // In the paths below, the index applies to the last part.
    Element& c2 = A.CreateElement("b").CreateElement("c", 2);
    EXPECT_EQ(&e.GetElement("A/b/c", 2), &c2);
    EXPECT_EQ(&e.GetElement("A\\b\\c", 2), &c2);
    EXPECT_EQ(&e("A/b/c", 2), &c2);
    EXPECT_TRUE(e.GetElement("A//b").IsNull());
    EXPECT_TRUE(e.GetElement("A/b/").IsNull());
    EXPECT_TRUE(e.GetElement(static_cast<const char*>(nullptr)).IsNull());
    // An empty path part is a real name to match, so "A//b" starts to resolve once A has a child
    // with an empty name that holds a b.
    Element& unnamed = A.AddElementInto("");
    unnamed.AddElementInto("b");
    EXPECT_FALSE(e.GetElement("A//b").IsNull());
}

TEST(XmlElementOps, CreateOnDemand) {
    Element e("e");
    Element& third = e.CreateElement("item", 2);
    EXPECT_EQ(e.GetChildren().size(), 3u);
    EXPECT_EQ(&e.GetElement("item", 2), &third);
    EXPECT_EQ(&e.CreateElement("item", 2), &third);
    // A negative index is taken as 0, so the first item is returned and nothing is made.
    EXPECT_EQ(&e.CreateElement("item", -3), &e.GetElement("item", 0));
    EXPECT_EQ(e.GetChildren().size(), 3u);
    // A name with a separator is refused instead of looping.
    EXPECT_TRUE(e.CreateElement("a/b").IsNull());
    EXPECT_TRUE(e.CreateElement("a\\b", 1).IsNull());
    EXPECT_EQ(e.GetChildren().size(), 3u);
    EXPECT_THROW(e.CreateElement(static_cast<const char*>(nullptr)), std::logic_error);
    Element& made = e("new", 0);
    EXPECT_EQ(&made, &e.GetElement("new"));
}

TEST(XmlElementOps, ClonesKeepTheNumberAndAreDeep) {
    Element e("e");
    Element& src = e.AddElementInto("s");
    src.CreateAttribute("xml:space").AddText("preserve");
    src.HandleSpecialAttributes(&src.GetAttribute("xml:space"));
    src.AddText(" a  b ");
    src.AddElementInto("k");
    std::uint64_t before = Element::__uid.load();
    // The copy names e as its parent but is not among e's children, so the caller owns it. The
    // number counter moves on for the copy too, although it ends up with the source's number.
    std::unique_ptr<Element> copy(src.Clone(e));
    EXPECT_EQ(Element::__uid.load(), before + 2);  // the copy and its child k
    EXPECT_EQ(copy->GetUID(), src.GetUID());
    EXPECT_EQ(copy->GetParent(), &e);
    EXPECT_EQ(copy->GetValue(), src.GetValue());
    EXPECT_NE(&copy->GetElement("k"), &src.GetElement("k"));
    EXPECT_EQ(e.GetChildren().size(), 1u);  // not added by Clone
    Element& inserted = e.InsertCopy(&src);
    EXPECT_EQ(e.GetChildren().size(), 2u);
    EXPECT_EQ(inserted.GetUID(), src.GetUID());
}

TEST(XmlElementOps, Siblings) {
    Document doc("r", 16);
    Element& r = doc.GetRoot("");
    Element& b = r.AddElementInto("b");
    b.InsertElementBefore("a");
    b.InsertElementAfter("c");
    b.AppendElement("z");
    EXPECT_EQ(Names(r), "a,b,c,z");
    // Appending works on the parent's list, so calling it on the root adds a second child to the
    // document, not to r.
    r.AppendElement("second");
    EXPECT_EQ(doc.GetChildren().size(), 2u);
    Element* loose = new Element(r, "d");
    EXPECT_EQ(&b.InsertElementAfter(loose), loose);
    EXPECT_EQ(Names(r), "a,b,d,c,z");
    // b is already listed, and appending it does not move it: the children become a,b,d,c,z,b,
    // with the new entry at index 5.
    Element& appended = r.GetElement("d").AppendElement(&b);
    EXPECT_EQ(&appended, &r.GetChild(5));
    EXPECT_EQ(&appended, &r.GetElement("b", 1));

    // Outside a tree nothing is made and nothing is added to the null node.
    Element orphan("o");
    EXPECT_TRUE(orphan.AppendElement("x").IsNull());
    EXPECT_TRUE(orphan.InsertElementBefore("x").IsNull());
    // It names r as its parent but is not among r's children, so there is no position to insert
    // next to.
    Element notListed(r, "n");
    EXPECT_TRUE(notListed.InsertElementAfter("x").IsNull());
    // A refused insert does not take over the element, so the test still has to free it.
    std::unique_ptr<Element> kept(new Element("k"));
    EXPECT_TRUE(notListed.InsertElementAfter(kept.get()).IsNull());
    EXPECT_TRUE(Element::null.IsEmpty());

    // The root's parent is the document. The non-const form returns it, while the const form gives
    // the null element.
    EXPECT_TRUE(r.GetParentElement().IsKindOf(KIND_DOCUMENT));
    EXPECT_TRUE(static_cast<const Element&>(r).GetParentElement().IsNull());
    EXPECT_EQ(&static_cast<const Element&>(b).GetParentElement(), &r);
}

TEST(XmlElementOps, SwapAndMove) {
    Element e("e");
    Element& x = e.AddElementInto("x");
    Element& A = e.AddElementInto("A");
    e.AddText("t1");
    Element& B = e.AddElementInto("B");
    e.AddText("t2");
    EXPECT_TRUE(e.MoveElement(&x, nullptr));
    EXPECT_EQ(Names(e), "A,#t,x,B,#t");  // just before the last element child

    EXPECT_TRUE(e.MoveElement(&B, &A));  // forwards
    EXPECT_EQ(Names(e), "B,A,#t,x,#t");
    // Taking B out of index 0 shifts x from 3 to 2, so B has to go in at 2. Using x's old index
    // would put B behind it.
    EXPECT_TRUE(e.MoveElement(&B, &x));  // backwards: still before, not after
    EXPECT_EQ(Names(e), "A,#t,B,x,#t");
    Element other("o");
    EXPECT_FALSE(e.MoveElement(&B, &other));
    // Moving an element before itself is refused, whereas swapping it with itself, further down,
    // counts as done.
    EXPECT_FALSE(e.MoveElement(&B, &B));
    EXPECT_FALSE(e.MoveElement(&other, nullptr));
    EXPECT_EQ(Names(e), "A,#t,B,x,#t");

    EXPECT_TRUE(e.SwapElements(&A, &x));
    EXPECT_EQ(Names(e), "x,#t,B,A,#t");
    EXPECT_TRUE(e.SwapElements(&A, &A));
    EXPECT_FALSE(e.SwapElements(&A, &other));
    EXPECT_FALSE(e.SwapElements(nullptr, &A));

    Element single("s");
    Element& only = single.AddElementInto("only");
    // The only element is also the last one, so it stays where it is and the move still succeeds.
    EXPECT_TRUE(single.MoveElement(&only, nullptr));
    EXPECT_EQ(Names(single), "only");
}

TEST(XmlElementOps, SortByAttribute) {
    Element e("e");
    e.AddText("t");
    e.AddElementInto("b").CreateAttribute("key").AddText("b");
    e.Add(new Comment(e, "c"));
    e.AddElementInto("a").CreateAttribute("key").AddText("a");
    e.AddElementInto("none");
    EXPECT_TRUE(e.SortChilds("key"));
    // Nodes that are not elements come first in their old order. The elements follow by the
    // attribute's value, and one without the attribute sorts before the rest.
    EXPECT_EQ(Names(e), "#t,#c,none,a,b");
    EXPECT_FALSE(e.SortChilds(""));
    EXPECT_FALSE(e.SortChilds(nullptr));
}

TEST(XmlElementOps, OverwriteAndDelete) {
    Element e("e");
    e.AddText("t");
    Element& old = e.AddElementInto("old");
    e.AddElementInto("item");
    Element& item2 = e.AddElementInto("item");
    Element source("src");
    // A number that no child has changes nothing.
    e.OverwriteChild(12345678, &source);
    EXPECT_EQ(Names(e), "#t,old,item,item");
    // The replacement carries the number of source, not that of the child it replaced, so old's
    // number no longer finds it. The reference old must not be used after this.
    e.OverwriteChild(old.GetUID(), &source);
    EXPECT_EQ(Names(e), "#t,src,item,item");
    EXPECT_EQ(e.GetElement(0).GetUID(), source.GetUID());

    EXPECT_TRUE(e.DeleteChildElement("item", 1));
    EXPECT_TRUE(e.GetElement("item", 1).IsNull());
    EXPECT_NE(&e.GetElement("item", 0), &item2);
    // Only one item is left, so index 1 no longer exists and the same call now fails.
    EXPECT_FALSE(e.DeleteChildElement("item", 1));
    e.CreateAttribute("a");
    e.Empty();
    EXPECT_TRUE(e.IsEmpty());
    EXPECT_TRUE(e.GetAttributes().empty());
}

TEST(XmlElementOps, CommentsCdataAndPis) {
    Element e("e");
    e.AddText("t");
    e.Add(new Comment(e, "c0"));
    e.Add(new CData(e, "d0"));
    e.Add(new CData(e, "d1"));
    e.Add(new Pi(e, "p", "x"));
    e.Add(new Pi(e, "q", "y"));
    EXPECT_EQ(e.GetComment(-1).GetData(), "c0");
    EXPECT_TRUE(e.GetComment(1).IsNull());
    // Each kind of node has its own index: Pi 1 is q, although it is the sixth child.
    EXPECT_EQ(e.GetPi("q").GetData(), "y");
    EXPECT_EQ(e.GetPi(1).GetData(), "y");
    EXPECT_TRUE(e.GetPi("r").IsNull());
    EXPECT_EQ(&e.SetCData("new1", 1), &e.GetCData(1));
    EXPECT_EQ(e.GetCData(1).GetData(), "new1");
    // An index past the end appends a single node, so 5 becomes index 2. The gap is not filled,
    // unlike with CreateElement.
    CData& appended = e.SetCData("five", 5);
    EXPECT_EQ(&appended, &e.GetCData(2));
    EXPECT_TRUE(e.GetCData(3).IsNull());
    e.SetCData(nullptr, 0);
    EXPECT_EQ(e.GetCData(0).GetData(), "d0");
    // Null text leaves an existing node as it is, but there is nothing to create a new one from,
    // so a missing index throws and no node is added.
    EXPECT_THROW(e.SetCData(nullptr, 9), std::logic_error);
    EXPECT_TRUE(e.GetCData(3).IsNull());
}

}  // namespace
