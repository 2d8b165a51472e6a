// Reading elements: start tags with their attributes, content, markup and end tags.
#include <memory>

#include "src/xml/Reader.h"

namespace xml {

namespace {

// Hands `node` to `container`; the container owns it from then on.
void Adopt(NodeContainer& container, std::unique_ptr<Node> node) {
    // Released only after Add has returned: if Add throws, the unique_ptr still frees the node.
    container.Add(node.get());
    node.release();
}

// Expects the cursor at the "&"; anything else there is an error, as the caller has already seen
// one.
void AddReference(Parser& parser, NodeContainer& container) {
    std::unique_ptr<Node> reference(Reference::Parse(parser, container));
    if (!reference) parser.SyntaxError(PE_BAD_REFERENCE);
    Adopt(container, std::move(reference));
}

// At an "&" just read: the text since `mark`, then the reference; `mark` moves past it.
void AddTextAndReference(Parser& parser, NodeContainer& container, Bookmark& mark) {
    // Stepping back over the "&" does two things: the text ends before it with a cut of 0, and
    // Reference::Parse finds it as its first character.
    parser.PreviousChar();
    container.AddText(mark, 0);
    AddReference(parser, container);
    // AddText left the mark at the "&". Without this second reset the next text would contain the
    // reference again.
    mark.Reset();
}

}  // namespace

// Null means only that no "<" was there; after a "<" any fault throws. The caller owns the result,
// must still add it to the parent, and reads content only if `empty` is false. For <a x="1"/>
// `empty` is true and there is no end tag.
Element* Element::ParseTagBegining(Parser& parser, bool& empty, NodeContainer& parent) {
    empty = false;
    if (parser.NextChar() != '<') {
        parser.PreviousChar();
        return nullptr;
    }
    std::string name;
    if (!parser.ParseName(name)) parser.SyntaxError(PE_NAME_EXPECTED);
    std::unique_ptr<Element> element(new Element(parent, name));
    // An attribute must be preceded by white space. In <a x="1"y="2"> the loop stops before y, and
    // the tag then fails as not closed. White space before the closing bracket is fine:
    // Attribute::Parse finds no name and the loop ends.
    while (parser.ParseSpaces()) {
        std::unique_ptr<Attribute> attribute(Attribute::Parse(parser, *element));
        if (!attribute) break;
        element->HandleSpecialAttributes(attribute.get());
        element->m_vAttributes.push_back(attribute.get());
        attribute.release();
    }
    char c = parser.NextChar();
    if (c == '>') return element.release();
    if (c == '/') {
        if (parser.NextChar() != '>') parser.SyntaxError(PE_GT_EXPECTED_AFTER_SLASH);
        empty = true;
        return element.release();
    }
    parser.SyntaxError(PE_TAG_NOT_CLOSED);
}

// A value other than "preserve" switches the flag off, so of several such attributes the last one
// decides.
void Element::HandleSpecialAttributes(const Attribute* attribute) {
    if (attribute && attribute->GetName() == "xml:space") m_bPreserveSpace = attribute->GetValue() == "preserve";
}

// Null means there is no name here, which ends the attribute list; once a name is read, "=" and a
// quoted value are required.
Attribute* Attribute::Parse(Parser& parser, Element& owner) {
    std::string name;
    if (!parser.ParseName(name)) return nullptr;
    if (!parser.ParseEq()) parser.SyntaxError(PE_EQ_EXPECTED);
    std::unique_ptr<Attribute> attribute(new Attribute(owner, name));
    if (!attribute->ParseAttValue(parser)) parser.SyntaxError(PE_QUOTE_EXPECTED);
    return attribute.release();
}

// Splits the value into text and reference children. The other kind of quote is plain data: only
// the character that opened the value closes it.
bool Attribute::ParseAttValue(Parser& parser) {
    char quote = parser.NextChar();
    if (quote != '"' && quote != '\'') {
        parser.PreviousChar();
        return false;
    }
    Bookmark mark(parser);
    for (;;) {
        char c = parser.NextChar();
        if (c == quote) {
            // The cut of 1 takes off the closing quote, which has already been read.
            AddText(mark, 1);
            return true;
        }
        if (c == '&') {
            AddTextAndReference(parser, *this, mark);
        } else if (c == '<') {
            parser.SyntaxError(PE_LT_IN_ATTVALUE);
        } else if (c == 0) {
            parser.SyntaxError(PE_UNEXPECTED_END);
        } else if (!IsCharDataByte(c)) {
            parser.SyntaxError(PE_INVALID_CHAR);
        }
    }
}

// Reads up to and including this element's own end tag. Nested elements recurse through
// ParseMarkup, and Level throws once MAX_DEPTH is reached, which bounds the use of the stack.
void Element::ParseContentETag(Parser& parser) {
    Parser::Level level(parser);
    Bookmark mark(parser);
    for (;;) {
        char c = parser.NextChar();
        if (c == 0) parser.SyntaxError(PE_UNEXPECTED_END);
        if (c == '&') {
            AddTextAndReference(parser, *this, mark);
        } else if (c == '<') {
            // The "<" goes back so that the text ends before it and ParseMarkup sees the whole
            // opening.
            parser.PreviousChar();
            AddText(mark, 0);
            if (ParseMarkup(parser)) return;
            // Text starts afresh behind the comment, section or child just read.
            mark.Reset();
        } else if (c == ']') {
            // Looks ahead for "]]>" and then returns to just behind the first bracket, so
            // overlapping brackets are tested too: in "]]]>" the first try fails and the second
            // finds it.
            Bookmark afterBracket(parser);
            if (parser.NextChar() == ']' && parser.NextChar() == '>') parser.SyntaxError(PE_CDATA_END_IN_CONTENT);
            afterBracket.Restore();
        } else if (!IsCharDataByte(c)) {
            parser.SyntaxError(PE_INVALID_CHAR);
        }
    }
}

// True means the end tag was read and the element is complete. The order matters: ParseTagBegining
// comes last because it accepts any "<" and throws if no name follows, as would happen with "<!--"
// or "</".
bool Element::ParseMarkup(Parser& parser) {
    if (ParseETag(parser)) return true;
    std::unique_ptr<Node> node(Comment::Parse(parser, *this));
    if (!node) node.reset(CData::Parse(parser, *this));
    if (!node) node.reset(Pi::Parse(parser, *this));
    if (!node) {
        bool empty = false;
        std::unique_ptr<Element> child(ParseTagBegining(parser, empty, *this));
        if (!child) parser.SyntaxError(PE_MARKUP_EXPECTED);
        if (!empty) child->ParseContentETag(parser);
        node = std::move(child);
    }
    Adopt(*this, std::move(node));
    return false;
}

bool Element::ParseETag(Parser& parser) {
    Bookmark start(parser);
    if (!parser.ParseString("</")) {
        start.Restore();
        return false;
    }
    std::string name;
    if (!parser.ParseName(name)) parser.SyntaxError(PE_NAME_EXPECTED);
    // Names are compared byte for byte, so <a> cannot be closed by </A>.
    if (name != m_strName) parser.SyntaxError(PE_END_TAG_MISMATCH);
    parser.ParseSpaces();
    if (parser.NextChar() != '>') parser.SyntaxError(PE_TAG_NOT_CLOSED);
    return true;
}

void Element::ParseReference(Parser& parser) { AddReference(parser, *this); }

// Enters just this element in the index, once its content is complete; elements below it are not
// entered. The index holds a plain pointer, while the caller owns the element and must add it to
// the parent.
Element* Element::Parse(Parser& parser, NodeContainer& parent, std::unordered_map<unsigned long, Element*>* index) {
    bool empty = false;
    std::unique_ptr<Element> element(ParseTagBegining(parser, empty, parent));
    if (!element) return nullptr;
    if (!empty) element->ParseContentETag(parser);
    if (index) (*index)[element->m_uid] = element.get();
    return element.release();
}

}  // namespace xml
