// The document: construction, copies, and the lookups by path and by element number.
#include <memory>

#include "src/xml/Elements.h"

namespace xml {

Document::Document(const char* rootName, int bufferSize)
    : NodeContainer(Element::null, "#document"),
      m_strVersion("1.0"),
      m_strEncoding("UTF-8"),
      m_bStandalone(true),
      m_pRoot(nullptr),
      m_nBufferSize(bufferSize),
      m_dtd(*this) {
    if (rootName) {
        // The unique_ptr keeps the element until Add has listed it, so an exception from Add does
        // not leak it.
        std::unique_ptr<Element> root(new Element(*this, rootName));
        Add(root.get());
        m_pRoot = root.release();
    }
}

Document::~Document() {
    // The index and the root are plain pointers to elements; both are dropped before the base
    // destructor runs.
    m_mapUID.clear();
    m_pRoot = nullptr;
}

std::string Document::GetValue() const {
    std::string value;
    for (const Node* child : m_vChildren) value += child->GetValue();
    Normalize(value);
    return value;
}

Document* Document::Clone() const {
    std::unique_ptr<Document> copy(new Document(nullptr, DEFAULT_BUFFER_SIZE));
    CloneChildren(*copy);
    // The root must point into the copy, not into this document, so it is looked up again as the
    // first child element with the root's name.
    if (m_pRoot) copy->m_pRoot = &static_cast<Element&>(copy->GetChild(m_pRoot->GetName().c_str(), 0, KIND_ELEMENT));
    return copy.release();
}

// Adds to what the target already holds. The root is recognised by identity, so a target keeps its
// own root when this document has none.
void Document::CloneDoc(Document& target) const {
    for (const Node* child : m_vChildren) {
        std::unique_ptr<Node> copy(child->CloneNode(target));
        target.Add(copy.get());
        Node* added = copy.release();
        if (child == m_pRoot) target.m_pRoot = static_cast<Element*>(added);
    }
}

Element& Document::GetRoot(const char* path, int index) const { return GetRoot(std::string(path ? path : ""), index); }

// The path starts below the root, whose own name is not part of it. "a/b" with index 2 takes the
// first a and in it the third b; an empty path gives the root whatever the index.
Element& Document::GetRoot(const std::string& path, int index) const {
    if (path.empty()) return m_pRoot ? *m_pRoot : Element::null;
    if (index < 0 || !m_pRoot) return Element::null;
    const Element* current = m_pRoot;
    std::string_view rest(path);
    for (;;) {
        size_t cut = rest.find_first_of("/\\");
        bool last = cut == std::string_view::npos;
        const Node& next = current->ChildByName(last ? rest : rest.substr(0, cut), last ? index : 0, KIND_ELEMENT);
        if (next.IsNull()) return Element::null;
        current = static_cast<const Element*>(&next);
        if (last) return const_cast<Element&>(*current);
        rest.remove_prefix(cut + 1);
    }
}

// Whether `element` (with number `uid`) is still part of this document. Only live nodes are touched, so an
// index entry left by a deleted element is recognised without reading it.
bool Document::Contains(const Element* element, std::uint64_t uid) const {
    // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
    std::vector<const NodeContainer*> pending{this};
    while (!pending.empty()) {
        const NodeContainer* container = pending.back();
        pending.pop_back();
        for (const Node* child : container->GetChildren()) {
            if (!child->IsKindOf(KIND_ELEMENT)) continue;
            const Element* e = static_cast<const Element*>(child);
            // The address alone is not enough, as a new element may have been allocated where a
            // deleted one stood; the number tells them apart.
            if (e == element && e->m_uid == uid) return true;
            pending.push_back(e);
        }
    }
    return false;
}

// Each hit in the index is confirmed by a walk over the tree, so a lookup can cost as much as
// visiting every element.
Element* Document::GetByUID(unsigned long uid) {
    auto it = m_mapUID.find(uid);
    if (it == m_mapUID.end()) return nullptr;
    if (!it->second || !Contains(it->second, uid)) {
        m_mapUID.erase(it);  // the element was deleted since it was indexed
        return nullptr;
    }
    return it->second;
}

void Document::Overwrite(unsigned long uid, Element* element) {
    if (!element || element->IsNull()) return;
    Element* indexed = GetByUID(uid);
    if (!indexed || indexed->IsNull()) return;
    NodeContainer& container = indexed->GetParentElement();
    if (container.IsNull()) return;
    // The position is taken before the replacement, since afterwards the old pointer may be
    // dangling; from then on it is compared but not read.
    const std::vector<Node*>& siblings = container.GetChildren();
    size_t position = 0;
    while (position < siblings.size() && siblings[position] != indexed) ++position;
    container.OverwriteChild(uid, element);
    // When the indexed element was the one replaced, the index and the root follow the copy.
    if (position < siblings.size() && siblings[position] != indexed) {
        Element* copy = static_cast<Element*>(siblings[position]);
        if (m_pRoot == indexed) m_pRoot = copy;
        // The copy is entered under its own number, which may differ from `uid`.
        m_mapUID.erase(uid);
        m_mapUID[copy->m_uid] = copy;
    }
}

}  // namespace xml
