/*
 * Keeps the node tree together: a container owns the nodes in its child list through raw pointers
 * and deletes them when they are removed or when it is destroyed itself. A node's parent is set at
 * construction, and adding or inserting does not change it, so a node should be built with the
 * container it will join. Lookups that find nothing answer Element::null or -1, not a null
 * pointer. The iterator searches share one template and differ in their match test and in what
 * they count.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "src/xml/Elements.h"
#include "src/xml/Reader.h"

namespace xml {

Node::Node(NodeContainer& parent, const std::string& name) : m_strName(name), m_pParent(&parent) {}

Node::~Node() = default;

void Node::SetName(const std::string& name) {
    if (IsNull()) return;  // the shared null nodes never change
    m_strName = name;
}

// A node with no parent, or one that is its own parent, stays. Otherwise the parent destroys this
// object inside the call, so the caller must not touch it afterwards.
void Node::Delete() {
    if (!m_pParent || m_pParent == this) return;
    NodeContainer& parent = *m_pParent;
    parent.DeleteChild(*this);
}

NodeContainer::NodeContainer(NodeContainer& parent, const std::string& name) : Node(parent, name) {}

NodeContainer::~NodeContainer() { DeleteChildren(); }

// Callers keep the node in a unique_ptr and release it only after this returns: if push_back
// throws, the node is still theirs and gets freed.
void NodeContainer::Add(Node* node) {
    if (!node) return;
    if (IsNull()) {
        // Ownership passes with the call; a null node keeps nothing, so the node goes.
        delete node;
        return;
    }
    m_vChildren.push_back(node);
}

// Empty text gets a node too; there is no check for length.
void NodeContainer::AddText(const std::string& text) {
    if (IsNull()) return;
    std::unique_ptr<Text> node(new Text(*this, text));
    m_vChildren.push_back(node.get());
    node.release();
}

// Takes the text from the mark to the cursor without its last `cut` bytes, which belong to a
// delimiter already read. The mark then moves to the cursor, so the next piece starts where this
// one ended.
void NodeContainer::AddText(Bookmark& mark, int cut) {
    std::string text;
    mark.GetSubString(text, cut);
    mark.Reset();
    AddText(text);
}

// Compares addresses, not contents: an equal copy of a child is not found.
int NodeContainer::IndexOf(const Node& child) const {
    for (size_t i = 0; i < m_vChildren.size(); ++i)
        if (m_vChildren[i] == &child) return static_cast<int>(i);
    return -1;
}

// The node comes back whether or not it was inserted. If `child` is not in this container, nothing
// happens and the caller still owns the node.
Node* NodeContainer::InsertBefore(const Node& child, Node* node) {
    int i = IndexOf(child);
    if (i < 0 || !node) return node;
    m_vChildren.insert(m_vChildren.begin() + i, node);
    return node;
}

Node* NodeContainer::InsertAfter(const Node& child, Node* node) {
    int i = IndexOf(child);
    if (i < 0 || !node) return node;
    m_vChildren.insert(m_vChildren.begin() + i + 1, node);
    return node;
}

// Answers the index the child had, which is now that of the sibling that followed it, or -1 if the
// node is not a direct child.
int NodeContainer::DeleteChild(const Node& child) {
    int i = IndexOf(child);
    if (i < 0) return -1;
    Node* node = m_vChildren[static_cast<size_t>(i)];
    // The pointer leaves the list before the node is destroyed, so the list never holds a dangling
    // entry while the destructor runs.
    m_vChildren.erase(m_vChildren.begin() + i);
    delete node;
    return i;
}

// The position must point at a child, not at the end; erasing invalidates it and the iterators
// behind it.
void NodeContainer::DeleteChild(iterator position) {
    Node* node = *position;
    m_vChildren.erase(position);
    delete node;
}

void NodeContainer::DeleteChildren() {
    std::vector<Node*> children;
    // The list is emptied first, so the container already looks childless while the destructors
    // run.
    children.swap(m_vChildren);
    for (Node* child : children) delete child;
}

// Copies are built with `target` as their parent and appended behind whatever children it already
// has.
void NodeContainer::CloneChildren(NodeContainer& target) const {
    for (const Node* child : m_vChildren) {
        std::unique_ptr<Node> copy(child->CloneNode(target));
        target.Add(copy.get());
        copy.release();
    }
}

Node& NodeContainer::GetChild(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_vChildren.size()) return Element::null;
    return *m_vChildren[static_cast<size_t>(index)];
}

// `count` is zero-based among the children of that kind: for text, element, text, element and the
// element kind, count 1 gives the last one. A negative count acts like 0.
Node& NodeContainer::GetChild(int count, int kind) const {
    for (Node* child : m_vChildren) {
        if (!child->IsKindOf(kind)) continue;
        if (count <= 0) return *child;
        --count;
    }
    return Element::null;
}

Node& NodeContainer::ChildByName(std::string_view name, int count, int kind) const {
    for (Node* child : m_vChildren) {
        if (!child->IsKindOf(kind) || child->GetName() != name) continue;
        if (count <= 0) return *child;
        --count;
    }
    return Element::null;
}

// A null name searches for children whose name is empty.
Node& NodeContainer::GetChild(const char* name, int count, int kind) const {
    return ChildByName(name ? std::string_view(name) : std::string_view(), count, kind);
}

namespace {

// Moves `it` forward to the first child that matches; answers the entries passed over (only those for
// which `counted` holds), or -1 with `it` at the end.
template <typename It, typename Match, typename Counted>
int FindFrom(It& it, It end, bool empty, Match match, Counted counted) {
    // The search begins at `it` itself, so to go on after a hit the caller must first step past
    // it. The result is a distance from that start, not an index: starting at child 2 with a match
    // at child 4 gives 2.
    if (empty || it == end) return -1;
    int passed = 0;
    for (; it != end; ++it) {
        if (match(*it)) return passed;
        if (counted(*it)) ++passed;
    }
    return -1;
}

auto Every = [](const Node*) { return true; };

}  // namespace

int NodeContainer::FindChild(const Node& node, iterator& it) {
    return FindFrom(
        it, m_vChildren.end(), m_vChildren.empty(), [&](const Node* n) { return n == &node; }, Every);
}
int NodeContainer::FindChild(const Node& node, const_iterator& it) const {
    return FindFrom(
        it, m_vChildren.cend(), m_vChildren.empty(), [&](const Node* n) { return n == &node; }, Every);
}
int NodeContainer::FindChild(int kind, iterator& it) {
    return FindFrom(
        it, m_vChildren.end(), m_vChildren.empty(), [&](const Node* n) { return n->IsKindOf(kind); }, Every);
}
int NodeContainer::FindChild(int kind, const_iterator& it) const {
    return FindFrom(
        it, m_vChildren.cend(), m_vChildren.empty(), [&](const Node* n) { return n->IsKindOf(kind); }, Every);
}
int NodeContainer::FindChild(const char* name, iterator& it) {
    std::string_view want = name ? name : "";
    return FindFrom(
        it, m_vChildren.end(), m_vChildren.empty(), [&](const Node* n) { return n->GetName() == want; }, Every);
}
int NodeContainer::FindChild(const char* name, const_iterator& it) const {
    std::string_view want = name ? name : "";
    return FindFrom(
        it, m_vChildren.cend(), m_vChildren.empty(), [&](const Node* n) { return n->GetName() == want; }, Every);
}
int NodeContainer::FindChild(const char* name, int kind, iterator& it) {
    std::string_view want = name ? name : "";
    return FindFrom(
        it, m_vChildren.end(), m_vChildren.empty(),
        [&](const Node* n) { return n->IsKindOf(kind) && n->GetName() == want; }, Every);
}
int NodeContainer::FindChild(const char* name, int kind, const_iterator& it) const {
    std::string_view want = name ? name : "";
    return FindFrom(
        it, m_vChildren.cend(), m_vChildren.empty(),
        [&](const Node* n) { return n->IsKindOf(kind) && n->GetName() == want; }, Every);
}
// Passes over other nodes without counting them: for text, element, text and the wanted element,
// searched from the start, the answer is 1 while `it` stands at position 3. The kind is tested
// before the cast, since m_uid belongs to Element.
int NodeContainer::FindChildElement(unsigned long uid, const_iterator& it) const {
    auto isElement = [](const Node* n) { return n->IsKindOf(KIND_ELEMENT); };
    return FindFrom(
        it, m_vChildren.cend(), m_vChildren.empty(),
        [&](const Node* n) { return isElement(n) && static_cast<const Element*>(n)->m_uid == uid; }, isElement);
}

// Replaces the first direct child element with this uid, which keeps its place among its siblings;
// deeper levels are not searched. `source` is cloned and stays with the caller.
void NodeContainer::OverwriteChild(unsigned long uid, Element* source) {
    if (!source || source->IsNull() || IsNull()) return;
    for (Node*& child : m_vChildren) {
        if (!child->IsKindOf(KIND_ELEMENT) || static_cast<Element*>(child)->m_uid != uid) continue;
        Element* copy = source->Clone(*this);  // made before the old child goes, so a failure changes nothing
        delete child;
        child = copy;
        return;
    }
}

}  // namespace xml
