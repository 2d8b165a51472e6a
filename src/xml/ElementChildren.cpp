// Child elements of an element: lookup by index, name and path, creation, placement and removal;
// comments, CDATA sections and processing instructions among the children.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "src/xml/Elements.h"
#include "src/xml/Utils.h"

namespace xml {

namespace {

// A missing element can be a null pointer or the address of the Element::null object, so both are
// tested.
bool IsRealElement(const Element* element) { return element && !element->IsNull(); }

}  // namespace

Element& Element::GetElement(int index) {
    // The search exists once, in the const overload; casting const away is valid because this
    // object is not const.
    return const_cast<Element&>(static_cast<const Element*>(this)->GetElement(index));
}

const Element& Element::GetElement(int index) const {
    return static_cast<const Element&>(GetChild(index, KIND_ELEMENT));
}

Element& Element::GetElement(const char* path, int index) {
    return const_cast<Element&>(static_cast<const Element*>(this)->GetElement(path, index));
}

// The index applies to the last step only: "a/b" with index 1 is the second b in the first a. If
// that a has too few, later elements named a are not tried.
const Element& Element::GetElement(const char* path, int index) const {
    if (!path) return Element::null;
    std::string_view rest(path);
    const Element* current = this;
    for (;;) {
        size_t cut = rest.find_first_of("/\\");
        bool last = cut == std::string_view::npos;
        std::string_view name = last ? rest : rest.substr(0, cut);
        const Node& next = current->ChildByName(name, last ? index : 0, KIND_ELEMENT);
        if (next.IsNull()) return Element::null;
        current = static_cast<const Element*>(&next);
        if (last) return *current;
        rest.remove_prefix(cut + 1);
    }
}

const Element& Element::GetParentElement() const {
    if (!m_pParent || m_pParent->IsNull() || !m_pParent->IsKindOf(KIND_ELEMENT)) return Element::null;
    return static_cast<const Element&>(*m_pParent);
}

// Wider than the const overload: for a top-level element this returns the document, where the
// const one returns Element::null. Document::Overwrite relies on this to replace the root.
NodeContainer& Element::GetParentElement() {
    if (!m_pParent || m_pParent->IsNull()) return Element::null;
    return *m_pParent;
}

Element& Element::CreateElement(const char* name, int index) {
    if (IsNull()) return Element::null;
    Element& found = GetElement(name, index);
    if (!found.IsNull()) return found;
    RequireName(name);
    // A name with a separator would be looked up as a path and never found: refuse it.
    if (std::strpbrk(name, "/\\")) return Element::null;
    if (index < 0) index = 0;
    int existing = 0;
    for (const Node* child : m_vChildren)
        if (child->IsKindOf(KIND_ELEMENT) && child->GetName() == name) ++existing;
    Element* made = nullptr;
    // Fills the gap up to the index: with one element of that name present and index 2, two are
    // added and the second of them is returned.
    for (; existing <= index; ++existing) made = &AddElementInto(name);
    return *made;
}

// Adds a deep copy at the end; the source remains the caller's. The int argument is ignored.
Element& Element::CreateElement(Element* source, int) {
    if (IsNull() || !IsRealElement(source)) return Element::null;
    std::unique_ptr<Element> copy(source->Clone(*this));
    Add(copy.get());
    return *copy.release();
}

Element& Element::AddElementInto(const char* name) {
    if (IsNull()) return Element::null;
    RequireName(name);
    std::unique_ptr<Element> child(new Element(*this, name));
    Add(child.get());
    return *child.release();
}

// Puts the element itself into the tree, not a copy, so the caller must no longer delete it.
Element& Element::AddElementInto(Element* child) {
    if (IsNull() || !IsRealElement(child)) return Element::null;
    Add(child);
    return *child;
}

// A new element beside this one in its container: at the end (offset 2), before (0) or after (1) it.
// Outside a tree (no container, or not among the container's children) nothing is made.
Element& Element::SiblingFor(const char* name, int offset) {
    if (IsNull() || !m_pParent || m_pParent->IsNull()) return Element::null;
    int position = m_pParent->IndexOf(*this);
    if (offset != 2 && position < 0) return Element::null;
    RequireName(name);
    std::unique_ptr<Element> sibling(new Element(*m_pParent, name));
    // The offset is added to this element's position: at position 3, offset 0 inserts at 3 and
    // pushes this element to 4, while offset 1 inserts at 4.
    if (offset == 2) m_pParent->Add(sibling.get());
    else m_pParent->m_vChildren.insert(m_pParent->m_vChildren.begin() + position + offset, sibling.get());
    return *sibling.release();
}

Element& Element::AppendElement(const char* name) { return SiblingFor(name, 2); }
Element& Element::InsertElementBefore(const char* name) { return SiblingFor(name, 0); }
Element& Element::InsertElementAfter(const char* name) { return SiblingFor(name, 1); }

// Works on a copy and leaves the source alone, unlike InsertElementAfter with an element, which
// lists the very object it is given.
Element& Element::AppendElement(Element* source) {
    if (IsNull() || !IsRealElement(source) || !m_pParent || m_pParent->IsNull()) return Element::null;
    std::unique_ptr<Element> copy(source->Clone(*m_pParent));
    m_pParent->Add(copy.get());
    return *copy.release();
}

Element& Element::InsertElementAfter(Element* element) {
    if (IsNull() || !IsRealElement(element) || !m_pParent || m_pParent->IsNull()) return Element::null;
    int position = m_pParent->IndexOf(*this);
    if (position < 0) return Element::null;  // not inserted: the element stays with the caller
    m_pParent->m_vChildren.insert(m_pParent->m_vChildren.begin() + position + 1, element);
    return *element;
}

// Both must be direct children of this element. Only the two pointers trade places, so whatever
// lies between them stays put.
bool Element::SwapElements(Element* first, Element* second) {
    if (!first || !second) return false;
    int a = IndexOf(*first), b = IndexOf(*second);
    if (a < 0 || b < 0) return false;
    std::swap(m_vChildren[static_cast<size_t>(a)], m_vChildren[static_cast<size_t>(b)]);
    return true;
}

bool Element::MoveElement(Element* element, Element* before) {
    if (!IsRealElement(element)) return false;
    int from = IndexOf(*element);
    if (from < 0) return false;
    if (IsRealElement(before)) {
        // All refusals come before the first erase, so a false result leaves the order as it was.
        if (before == element || IndexOf(*before) < 0) return false;
        m_vChildren.erase(m_vChildren.begin() + from);
        // The target's index is looked up again, because erasing may have shifted it. Moving a
        // before c in [a, b, c]: c drops from 2 to 1, and inserting there gives [b, a, c].
        m_vChildren.insert(m_vChildren.begin() + IndexOf(*before), element);
        return true;
    }
    m_vChildren.erase(m_vChildren.begin() + from);
    size_t at = 0;
    // Without a target, the element goes in front of the last remaining child element: moving a in
    // [a, b, c] leaves [b, c], c is found at 1, and the result is [b, a, c]. Index 0 needs no
    // test, since `at` is already 0.
    for (size_t i = m_vChildren.size(); i-- > 1;) {
        if (m_vChildren[i]->IsKindOf(KIND_ELEMENT)) {
            at = i;
            break;
        }
    }
    m_vChildren.insert(m_vChildren.begin() + static_cast<long>(at), element);
    return true;
}

void CElementCmpDef::Set(const Element* element, const char* key) {
    if (!element || !key) return;
    m_pElement = element;
    const Attribute& attribute = element->GetAttribute(key, 0);
    // Without the attribute the record keeps the key it was constructed with, and the element
    // still takes part in the sort.
    if (!attribute.IsNull()) m_strKey = attribute.GetValue().c_str();
}

// Keys compare byte by byte, not as numbers, so "10" comes before "9".
int compareElements(const void* first, const void* second) {
    return std::strcmp(static_cast<const CElementCmpDef*>(first)->m_strKey.c_str(),
                       static_cast<const CElementCmpDef*>(second)->m_strKey.c_str());
}

bool Element::SortChilds(const char* key) {
    if (!key || !*key) return false;
    std::vector<CElementCmpDef> records;
    std::vector<Node*> others;
    for (Node* child : m_vChildren) {
        if (child->IsKindOf(KIND_ELEMENT)) {
            records.emplace_back();
            records.back().Set(static_cast<const Element*>(child), key);
        } else {
            // Children that are not elements are gathered in front in their old order, so text, b,
            // text, a becomes text, text, a, b.
            others.push_back(child);
        }
    }
    // With fewer than two elements nothing is rearranged, not even the other nodes.
    if (records.size() < 2) return true;
    // A stable sort keeps elements with equal keys in document order.
    std::stable_sort(records.begin(), records.end(),
                     [](const CElementCmpDef& a, const CElementCmpDef& b) { return compareElements(&a, &b) < 0; });
    for (const CElementCmpDef& record : records) others.push_back(const_cast<Element*>(record.m_pElement));
    // The new order is built aside and swapped in at the end, so an exception before this leaves
    // the children untouched.
    m_vChildren.swap(others);
    return true;
}

bool Element::DeleteChildElement(const char* name, int index) {
    if (!name) return false;
    Node& child = GetChild(name, index, KIND_ELEMENT);
    if (child.IsNull()) return false;
    // A negative result from DeleteChild means that nothing was removed.
    return DeleteChild(child) >= 0;
}

Comment& Element::GetComment(int index) {
    return const_cast<Comment&>(static_cast<const Element*>(this)->GetComment(index));
}
const Comment& Element::GetComment(int index) const {
    const Node& node = GetChild(index, KIND_COMMENT);
    // A miss is tested before the cast, because the null node from GetChild need not be a Comment;
    // the typed null object is returned instead. The CDATA and processing instruction getters do
    // the same.
    return node.IsNull() ? Comment::null : static_cast<const Comment&>(node);
}

CData& Element::GetCData(int index) { return const_cast<CData&>(static_cast<const Element*>(this)->GetCData(index)); }
const CData& Element::GetCData(int index) const {
    const Node& node = GetChild(index, KIND_CDATA);
    return node.IsNull() ? CData::null : static_cast<const CData&>(node);
}

Pi& Element::GetPi(int index) { return const_cast<Pi&>(static_cast<const Element*>(this)->GetPi(index)); }
const Pi& Element::GetPi(int index) const {
    const Node& node = GetChild(index, KIND_PI);
    return node.IsNull() ? Pi::null : static_cast<const Pi&>(node);
}

Pi& Element::GetPi(const char* target, int index) {
    return const_cast<Pi&>(static_cast<const Element*>(this)->GetPi(target, index));
}
const Pi& Element::GetPi(const char* target, int index) const {
    // The target is matched as the node's name, and the index counts only instructions with that
    // target.
    const Node& node = GetChild(target, index, KIND_PI);
    return node.IsNull() ? Pi::null : static_cast<const Pi&>(node);
}

// The index only chooses which section to overwrite. If there is none, a single new section goes
// to the end: with one present, index 5 creates the second, not the sixth.
CData& Element::SetCData(const char* text, int index) {
    if (IsNull()) return CData::null;
    CData& found = GetCData(index);
    if (!found.IsNull()) {
        found.SetData(text);
        return found;
    }
    RequireName(text);
    std::unique_ptr<CData> section(new CData(*this, text));
    Add(section.get());
    return *section.release();
}

}  // namespace xml
