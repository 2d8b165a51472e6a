// The document model: lookups, values, references, copies and the value accessors.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "src/xml/Elements.h"

using namespace xml;

namespace {

// Small trees are built by hand from elements, texts, comments, attributes and references, then
// searched, edited, copied and read back, without the parser. Lookups that find nothing answer
// with a shared null node, so results are tested with IsNull() and not against a null pointer.
// Nodes created with new pass to the tree once it accepts them, while nodes on the stack must
// never be handed over. The expected strings also fix how white space is treated when the pieces
// of a value are joined.
TEST(XmlModel, SharedNullNodes) {
    EXPECT_EQ(Element::null.GetUID(), 0u);
    EXPECT_EQ(Element::null.GetParent(), &Element::null);
    EXPECT_EQ(&Node::null, &Element::null);
    // The casts are needed because a braced list must have a single element type for its type to
    // be deduced.
    for (const Node* n : {static_cast<const Node*>(&Element::null), static_cast<const Node*>(&Attribute::null),
                          static_cast<const Node*>(&Comment::null), static_cast<const Node*>(&Pi::null),
                          static_cast<const Node*>(&CData::null)})
        EXPECT_TRUE(n->IsNull() && !*n);
    Element e("e");
    EXPECT_FALSE(e.IsNull());
    EXPECT_GT(e.GetUID(), 0u);

    // Nothing sticks to a null node.
    Value(Element::null).Set("x");
    Element::null.AddText("y");
    Element::null.Add(new Text("z"));
    Element::null.SetName("n");
    CData::null.SetData("d");
    EXPECT_TRUE(Element::null.IsEmpty());
    EXPECT_EQ(Element::null.GetName(), "");
    EXPECT_EQ(CData::null.GetData(), "");
    // Creating something on a null node yields a null node again, so a chain of calls can go on
    // without checks in between.
    EXPECT_TRUE(Element::null.CreateAttribute("a").IsNull());
    EXPECT_TRUE(Element::null.CreateElement("a").IsNull());
    EXPECT_TRUE(Element::null.AddElementInto("a").IsNull());
    EXPECT_TRUE(Element::null.SetCData("c").IsNull());
    EXPECT_TRUE(Element::null.GetAttributes().empty());
}

TEST(XmlModel, ElementNumbersGrowAndAreAtomic) {
    Element a("a"), b("b");
    // The step of exactly one holds only while no other element is created between these two
    // declarations.
    EXPECT_EQ(b.GetUID(), a.GetUID() + 1);
}

TEST(XmlModel, ChildSelectionByIndexKindAndName) {
    Element e("e");
    e.AddText("t");
    e.Add(new Comment(e, "c1"));
    e.AddElementInto("x");
    e.Add(new Comment(e, "c2"));
    e.Add(new Comment(e, "c3"));
    // The children are t, c1, x, c2, c3 at 0 to 4, so 5 is one past the end.
    EXPECT_TRUE(e.GetChild(-1).IsNull());
    EXPECT_TRUE(e.GetChild(5).IsNull());
    EXPECT_EQ(e.GetChild(0).GetData(), "t");
    // With a kind given, the index counts only nodes of that kind: c1 is 0, c2 is 1 and c3 is 2.
    EXPECT_EQ(e.GetChild(2, KIND_COMMENT).GetData(), "c3");
    // Together with a kind, a negative index yields the first match, unlike the plain lookup
    // above, which yields a null node.
    EXPECT_EQ(e.GetChild(-4, KIND_COMMENT).GetData(), "c1");
    EXPECT_EQ(&e.GetChild(3, KIND_COMMENT), &Element::null);  // Element::null whatever the kind
    EXPECT_EQ(e.GetChild("x", 0, KIND_ELEMENT).GetName(), "x");
    EXPECT_TRUE(e.GetChild("x", 1, KIND_ELEMENT).IsNull());
    Element empty("empty");
    EXPECT_TRUE(empty.GetChild(0).IsNull());
}

TEST(XmlModel, IteratorSearches) {
    Element e("e");
    e.AddText("t");
    Element& first = e.AddElementInto("a");
    e.Add(new Comment(e, "c"));
    Element& fourth = e.AddElementInto("b");

    NodeContainer::const_iterator it = e.GetChildren().begin();
    // This search counts elements only: the text at 0 is skipped and just "a" is passed before
    // "b". FindChild below counts children of every kind, so there "b" is found at 3.
    EXPECT_EQ(e.FindChildElement(fourth.GetUID(), it), 1);  // one element passed over
    EXPECT_EQ(*it, &fourth);

    NodeContainer::iterator m;
    // These searches take a mutable iterator, which the container returned by GetChildren() does
    // not offer without the cast.
    std::vector<Node*>& children = const_cast<std::vector<Node*>&>(e.GetChildren());
    m = children.begin();
    EXPECT_EQ(e.FindChild(KIND_COMMENT, m), 2);
    // A search leaves the iterator on its match, so it has to be set back before each new search
    // from the start.
    m = children.begin();
    EXPECT_EQ(e.FindChild("b", KIND_ELEMENT, m), 3);
    m = children.begin();
    EXPECT_EQ(e.FindChild(static_cast<const Node&>(first), m), 1);
    m = children.begin();
    EXPECT_EQ(e.FindChild("nothing", m), -1);
    EXPECT_TRUE(m == children.end());
    // The failed search left the iterator at the end. Without a reset even the text at position 0
    // is not found.
    EXPECT_EQ(e.FindChild(KIND_TEXT, m), -1);  // already at the end
}

TEST(XmlModel, ValuesOfElementsAndAttributes) {
    Element e("e");
    e.AddText("  x ");
    e.Add(new Comment(e, "note"));
    e.AddText(" y");
    // Comment text is part of the value. The pieces join to "  x note y", then the outer blanks
    // go.
    EXPECT_EQ(e.GetValue(), "x note y");

    Element two("two");
    two.AddText("  a  ");
    two.AddText("b");
    // Runs of blanks inside an element value shrink to one, also where two texts meet: "  a  b"
    // becomes "a b".
    EXPECT_EQ(two.GetValue(), "a b");

    Attribute a(e, "a");
    a.AddText(" x  ");
    a.AddText("  y ");
    // An attribute value is trimmed at its ends only, so the two blanks after x and the two before
    // y all remain.
    EXPECT_EQ(a.GetValue(), "x    y");

    Element c("c");
    c.Add(new Comment(c, "note"));
    c.AddText("1");
    EXPECT_EQ(c.GetValue(), "note1");
}

TEST(XmlModel, WhiteSpaceFunctions) {
    struct Case {
        std::string in, normalized, trimmed, whiteRuns;
    } cases[] = {
        {" \t\r\n", "", "", " "},
        {"a\tb", "a b", "a\tb", "a b"},
        {"  a  b  ", "a b", "a  b", " a b "},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The functions change their argument in place, so each gets its own copy of the input.
        std::string n = c.in, t = c.in, w = c.in;
        Normalize(n);
        TrimSpaces(t);
        NormalizeWhiteSpaces(w);
        EXPECT_EQ(n, c.normalized);
        EXPECT_EQ(t, c.trimmed);
        EXPECT_EQ(w, c.whiteRuns);
    }
}

TEST(XmlModel, References) {
    EXPECT_EQ(EntityRef("amp").GetData(), "&");
    try {
        // Entity names are case-sensitive, and this constructor throws for a name it does not
        // know.
        EntityRef bad("AMP");
        FAIL() << "no exception";
    } catch (const InvalidRefException& e) {
        EXPECT_EQ(e.GetName(), "AMP");
    }
    EXPECT_THROW(EntityRef("nbsp"), InvalidRefException);
    Element e("e");
    // Given a parent, the constructor accepts an unknown name. The character is then 0 and
    // MapReferenceName() reports false.
    EntityRef lenient(e, "nbsp");
    EXPECT_EQ(lenient.GetChar(), 0);
    EXPECT_FALSE(lenient.MapReferenceName());
    // Only the low byte of the code is kept: 321 - 256 = 65, which is "A".
    EXPECT_EQ(CharRef(321).GetData(), "A");
    EXPECT_TRUE(CharRef(65).IsKindOf(KIND_REFERENCE));
    EXPECT_TRUE(lenient.IsKindOf(KIND_REFERENCE));
}

TEST(XmlModel, ValueAccessors) {
    Element e("e");
    e.CreateAttribute("keep");
    e.AddElementInto("child");
    Value(e).Set("v");
    // Set replaces the child nodes, elements included, but leaves the attributes alone.
    EXPECT_TRUE(e.GetElement(0).IsNull());
    EXPECT_FALSE(e.GetAttribute("keep").IsNull());
    Value(e).Add("1");
    Value(e).Add("2");
    EXPECT_EQ(Value(e).Get(), "v12");
    EXPECT_THROW(Value(e).Set(nullptr), std::logic_error);

    struct IntCase {
        const char* text;
        // Reading stops at the first character that does not fit, so "0x10" gives 0. 4294967297 is
        // 2^32 + 1, of which the low 32 bits give 1.
        int i;
    } ints[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"0x10", 0}, {"4294967297", 1}};
    for (const IntCase& c : ints) {
        Value(e).Set(c.text);
        // No case expects -99, so a read that writes nothing would show up.
        int i = -99;
        i << ConstValue(e);
        EXPECT_EQ(i, c.i) << c.text;
    }
    Value(e).Set("1e3");
    double d = 0;
    d << ConstValue(e);
    EXPECT_EQ(d, 1000.0);
    Value(e).Set("-1");
    unsigned int u = 0;
    u << ConstValue(e);
    // A negative text wraps around in an unsigned target: 2^32 - 1.
    EXPECT_EQ(u, 4294967295u);

    static_cast<Value>(e) << -5;
    EXPECT_EQ(e.GetValue(), "-5");
    static_cast<Value>(e) << 7u;
    EXPECT_EQ(e.GetValue(), "7");
    static_cast<Value>(e) << 1.5;
    EXPECT_EQ(e.GetValue(), "1.500000");
    static_cast<Value>(e) << 1e300;  // longer than any fixed buffer
    // 1e300 has 301 digits before the point, followed by the point and six decimals.
    EXPECT_EQ(e.GetValue().size(), 301u + 7u);
    std::string s;
    s << static_cast<const Node&>(e);
    EXPECT_EQ(s.substr(0, 2), "10");
}

TEST(XmlModel, DeletingAndInserting) {
    Element e("e");
    Element& a = e.AddElementInto("a");
    Text outsider("x");
    EXPECT_EQ(e.DeleteChild(outsider), -1);
    std::unique_ptr<Node> loose(new Text("loose"));
    // The reference node is not a child of e, so nothing is inserted and the node comes back. The
    // caller still owns it, hence get() and not release().
    EXPECT_EQ(e.InsertBefore(outsider, loose.get()), loose.get());
    EXPECT_EQ(e.GetChildren().size(), 1u);
    // This time the insertion succeeds and the tree takes the node over, so the unique_ptr must
    // let go of it.
    e.InsertBefore(a, loose.release());
    e.InsertAfter(a, new Comment(e, "c"));
    EXPECT_EQ(e.GetChild(0).GetData(), "loose");
    EXPECT_EQ(e.GetChild(2).GetData(), "c");
    outsider.Delete();  // not listed anywhere: nothing happens
    e.GetChild(2).Delete();
    EXPECT_EQ(e.GetChildren().size(), 2u);
    // The result is the position the child had: 1, because "loose" stands before it.
    EXPECT_EQ(e.DeleteChild(a), 1);
}

TEST(XmlModel, DocumentConstructionAndCopies) {
    Document rootless(nullptr, 16);
    EXPECT_TRUE(rootless.IsEmpty());
    EXPECT_TRUE(rootless.GetRoot("").IsNull());

    Document doc("r", Document::DEFAULT_BUFFER_SIZE);
    doc.InsertBefore(doc.GetRoot(""), new Comment(doc, "c"));
    doc.GetRoot("").CreateElement("x").CreateAttribute("k");
    std::unique_ptr<Document> copy(doc.Clone());
    EXPECT_EQ(copy->GetRoot("").GetName(), "r");
    // A clone has its own nodes, so the two documents can be changed and destroyed independently.
    EXPECT_NE(&copy->GetRoot(""), &doc.GetRoot(""));
    EXPECT_FALSE(copy->GetRoot("x").GetAttribute("k").IsNull());
    EXPECT_EQ(copy->GetChild(0, KIND_COMMENT).GetData(), "c");
    EXPECT_EQ(copy->GetVersion(), "1.0");

    Document target(nullptr, 16);
    doc.CloneDoc(target);
    EXPECT_EQ(target.GetChildren().size(), 2u);
    // The target's root must point at its own copied child, which follows the comment, and not
    // into the source document.
    EXPECT_EQ(&target.GetRoot(""), &target.GetChild(1));
}

TEST(XmlModel, AttributeCopiesCarryTheirValueNodes) {
    Element e("e");
    Attribute& a = e.CreateAttribute("a");
    a.AddText("x");
    a.Add(new EntityRef(a, "amp"));
    std::unique_ptr<Attribute> copy(a.Clone(e));
    EXPECT_EQ(copy->GetValue(), "x&");
    // The reference is copied as a node of its own and not flattened into the text "x&".
    EXPECT_EQ(copy->GetChildren().size(), 2u);
}

}  // namespace
