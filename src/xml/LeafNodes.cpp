// Texts, CDATA sections, references, processing instructions, comments and attributes.
#include <map>
#include <memory>

#include "src/xml/Elements.h"

namespace xml {

// A text built without a container takes Element::null as its parent.
Text::Text(const std::string& text) : Node(Element::null, "#text"), m_strData(text) {}
Text::Text(NodeContainer& parent, const std::string& text) : Node(parent, "#text"), m_strData(text) {}
Text* Text::Clone(NodeContainer& target) const { return new Text(target, m_strData); }

CData::CData(const std::string& text) : Node(Element::null, "#cdata-section"), m_strData(text) {}
CData::CData(NodeContainer& parent, const std::string& text) : Node(parent, "#cdata-section"), m_strData(text) {}
CData* CData::Clone(NodeContainer& target) const { return new CData(target, m_strData); }

// A null pointer leaves the old data in place, and the shared null section is never written to.
void CData::SetData(const char* text) {
    if (!text || IsNull()) return;
    m_strData = text;
}

// Only the low 8 bits of the code are kept: 321 is 0x141 and becomes 0x41, the letter A.
CharRef::CharRef(int code) : Reference(Element::null, ""), m_cValue(static_cast<char>(code & 0xFF)) {}
CharRef::CharRef(NodeContainer& parent, int code) : Reference(parent, ""), m_cValue(static_cast<char>(code & 0xFF)) {}
CharRef* CharRef::Clone(NodeContainer& target) const {
    // The cast passes the byte on as 0 to 255, whatever the sign of char.
    return new CharRef(target, static_cast<unsigned char>(m_cValue));
}

// Built outside a container, an unknown name throws at once, so no such object comes into being.
EntityRef::EntityRef(const std::string& name) : Reference(Element::null, name), m_cValue(0) {
    if (!MapReferenceName()) throw InvalidRefException(name);
}
EntityRef::EntityRef(NodeContainer& parent, const std::string& name) : Reference(parent, name), m_cValue(0) {
    // An unknown name is tolerated here and leaves m_cValue at 0; EntityRef::Parse asks for the
    // mapping again and reports the failure with its position in the text.
    MapReferenceName();
}

EntityRef* EntityRef::Clone(NodeContainer& target) const {
    std::unique_ptr<EntityRef> copy(new EntityRef(target, m_strName));
    copy->m_cValue = m_cValue;
    return copy.release();
}

// The lookup is case-sensitive, so "LT" is not found. On failure m_cValue keeps its former value.
bool EntityRef::MapReferenceName() {
    // Only the five predefined entities exist; declared entities are never entered.
    static const std::map<std::string, char> s_mapReferences = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    auto it = s_mapReferences.find(m_strName);
    if (it == s_mapReferences.end()) return false;
    m_cValue = it->second;
    return true;
}

void FillMap() {}

Pi::Pi(const std::string& target, const std::string& data) : Node(Element::null, target), m_strData(data) {}
Pi::Pi(NodeContainer& parent, const std::string& target, const std::string& data)
    : Node(parent, target), m_strData(data) {}
Pi* Pi::Clone(NodeContainer& target) const { return new Pi(target, m_strName, m_strData); }

Comment::Comment(const std::string& text) : Node(Element::null, "#comment"), m_strData(text) {}
Comment::Comment(NodeContainer& parent, const std::string& text) : Node(parent, "#comment"), m_strData(text) {}
Comment* Comment::Clone(NodeContainer& target) const { return new Comment(target, m_strData); }

// The owner becomes the parent, but the attribute is not entered anywhere here;
// Element::ParseTagBegining puts it into m_vAttributes, apart from the element's children.
Attribute::Attribute(NodeContainer& owner, const std::string& name) : NodeContainer(owner, name) {}

// The value is held as text and reference children and put together anew on each call. TrimSpaces
// runs once on the joined text, not on the single pieces.
std::string Attribute::GetValue() const {
    std::string value;
    for (const Node* child : m_vChildren) value += child->GetValue();
    TrimSpaces(value);
    return value;
}

Attribute* Attribute::Clone(NodeContainer& target) const {
    // The copy stays guarded until its children are cloned, so a failure halfway frees what was
    // built.
    std::unique_ptr<Attribute> copy(new Attribute(target, m_strName));
    CloneChildren(*copy);
    return copy.release();
}

Attribute::operator Value() { return Value(static_cast<NodeContainer&>(*this)); }
Attribute::operator ConstValue() const { return ConstValue(static_cast<const NodeContainer&>(*this)); }

}  // namespace xml
