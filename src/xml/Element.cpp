// Element construction, copies, value and attributes.
#include <cstring>
#include <memory>
#include <stdexcept>

#include "src/xml/Elements.h"
#include "src/xml/Utils.h"

namespace xml {

namespace {

// fetch_add gives the old value, so with the counter at 7 the new number is 8. Relaxed order is
// enough, since the numbers only have to differ.
std::uint64_t NextUid() { return Element::__uid.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

Element::Element(const std::string& name)
    : NodeContainer(Element::null, name), m_bPreserveSpace(false), m_uid(NextUid()) {}

// Takes the parent but does not enter the element among its children; the caller adds it
// afterwards.
Element::Element(NodeContainer& parent, const std::string& name)
    : NodeContainer(parent, name), m_bPreserveSpace(false), m_uid(NextUid()) {}

Element::~Element() { DeleteAttributes(); }

std::string Element::GetValue() const {
    std::string value;
    for (const Node* child : m_vChildren) value += child->GetValue();
    // Runs over the joined text, so it also affects what a child with preserved space contributed,
    // unless this element preserves space too.
    if (!m_bPreserveSpace) xml::Normalize(value);
    return value;
}

void Element::Normalize(std::string& text) { xml::Normalize(text); }

Element* Element::Clone(NodeContainer& target) const {
    std::unique_ptr<Element> copy(new Element(target, m_strName));
    for (const Attribute* attribute : m_vAttributes) {
        std::unique_ptr<Attribute> a(attribute->Clone(*copy));
        // Ownership passes only when the attribute was accepted; otherwise the unique_ptr deletes
        // it.
        if (copy->AddAttribute(a.get())) a.release();
    }
    CloneChildren(*copy);
    // The copy gives up the number it drew on construction and shares the original's, so a number
    // alone does not identify one element across copies.
    copy->m_uid = m_uid;
    // The copy keeps the xml:space attribute it was made from, so it reads its value the same way.
    copy->m_bPreserveSpace = m_bPreserveSpace;
    return copy.release();
}

Element::operator Value() { return Value(static_cast<NodeContainer&>(*this)); }
Element::operator ConstValue() const { return ConstValue(static_cast<const NodeContainer&>(*this)); }

// On true the element owns the attribute and deletes it later; on false it stays with the caller.
// Names are not compared, so duplicates can arise.
bool Element::AddAttribute(Attribute* attribute) {
    if (!attribute || IsNull()) return false;
    m_vAttributes.push_back(attribute);
    return true;
}

Attribute& Element::GetAttribute(const char* name, int index) {
    return const_cast<Attribute&>(static_cast<const Element*>(this)->GetAttribute(name, index));
}

// The index counts only attributes with this name: index 1 is the second of them.
const Attribute& Element::GetAttribute(const char* name, int index) const {
    if (index < 0 || !name) return Attribute::null;
    std::string_view want(name);
    for (const Attribute* attribute : m_vAttributes) {
        if (attribute->GetName() != want) continue;
        if (index == 0) return *attribute;
        --index;
    }
    return Attribute::null;
}

Attribute& Element::GetAttribute(int index) {
    return const_cast<Attribute&>(static_cast<const Element*>(this)->GetAttribute(index));
}

const Attribute& Element::GetAttribute(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_vAttributes.size()) return Attribute::null;
    return *m_vAttributes[static_cast<size_t>(index)];
}

Attribute& Element::CreateAttribute(const char* name) {
    if (IsNull()) return Attribute::null;
    Attribute& found = GetAttribute(name, 0);
    if (!found.IsNull()) return found;
    RequireName(name);
    std::unique_ptr<Attribute> attribute(new Attribute(*this, name));
    // Released only after push_back, so a failed growth of the list does not leak the attribute.
    m_vAttributes.push_back(attribute.get());
    return *attribute.release();
}

bool Element::DeleteAttribute(const char* name) {
    if (IsNull() || !name) return false;
    for (auto it = m_vAttributes.begin(); it != m_vAttributes.end(); ++it) {
        if (std::strcmp((*it)->GetName().c_str(), name) != 0) continue;
        // erase invalidates the iterator, so the pointer is saved first. Later attributes with the
        // same name stay.
        Attribute* attribute = *it;
        m_vAttributes.erase(it);
        delete attribute;
        return true;
    }
    return false;
}

void Element::DeleteAttributes() {
    std::vector<Attribute*> attributes;
    // The list is emptied before the first delete, so the element never lists an attribute that is
    // already gone.
    attributes.swap(m_vAttributes);
    for (Attribute* attribute : attributes) delete attribute;
}

void Element::Empty() {
    DeleteAttributes();
    DeleteChildren();
}

}  // namespace xml
