// Addressing elements and attributes by path; reading and writing values as text.
#include "src/xml/text_helpers.h"
#include "src/xml/xmlhandler.h"

using xml::Element;

// A null start means the root, and nullptr comes back just when there is no root; a failed lookup
// is for IsValid to detect. With an empty path the index picks a child of start, and a negative
// index counts as 0: ("", root, -1) gives the root's first child, where GetNode gives the root
// itself.
Element* qv_xml_handler::GetElem(const xml_string& path, Element* start, int index) {
    if (!start) {
        start = GetRoot();
        if (!start) return nullptr;
    }
    if (path.empty()) return &start->GetElement(index < 0 ? 0 : index);
    return &start->GetElement(path.c_str(), index);
}

// A missing element gives nullptr, while a missing attribute is left to the null attribute;
// IsValid covers both.
xml::Node* qv_xml_handler::GetNode(const xml_string& path, const xml_string& attrib, Element* start, int index) {
    Element* element;
    if (!start) {
        Element* root = GetRoot();
        if (!root) return nullptr;
        if (!path.empty()) element = &root->GetElement(path.c_str(), index);
        else element = index < 0 ? root : &root->GetElement(index);
    } else if (!path.empty()) {
        element = &start->GetElement(path.c_str(), index);
    } else {
        // An empty path with a negative index addresses start itself. The attribute shortcuts such
        // as GetId pass -1 for this reason; 0 would take them to the first child.
        element = index < 0 ? start : &start->GetElement(index);
    }
    if (!IsValid(element)) return nullptr;
    if (attrib.empty()) return element;
    return &element->GetAttribute(attrib.c_str(), 0);
}

xml::Attribute* qv_xml_handler::GetAttrib(const xml_string& path, const xml_string& attrib, Element* start, int index) {
    Node* element = GetNode(path, xml_string(), start, index);
    if (!element) return nullptr;
    // The cast holds because GetNode returns nothing but elements when its attribute name is
    // empty.
    return &static_cast<Element*>(element)->GetAttribute(attrib.c_str(), 0);
}

// dflt stands in for a missing node; a node that exists with an empty value yields the empty text.
xml_string qv_xml_handler::GetValue(const xml_string& path, const xml_string& attrib, Element* start,
                                    const xml_string& dflt, int index) {
    Node* node = GetNode(path, attrib, start, index);
    if (!IsValid(node)) return dflt;
    if (node->IsKindOf(xml::KIND_ELEMENT) || node->IsKindOf(xml::KIND_ATTRIBUTE))
        return xml_string(xml_text::UpToZero(node->GetValue()));
    return xml_string();
}

namespace {

void StoreText(xml::NodeContainer& node, const xml_string& value) { xml::Value(node).Set(value.c_str()); }

}  // namespace

// Overwrites the node if it exists, otherwise builds it when create is at least 1. With path "a/b"
// and attribute "x" both absent, the tree a, b is made below start and x is then added to b.
bool qv_xml_handler::SetValue(const xml_string& value, const xml_string& path, const xml_string& attrib, Element* start,
                              int index, int create) {
    Node* node = GetNode(path, attrib, start, index);
    if (IsValid(node)) {
        if (!node->IsKindOf(xml::KIND_ELEMENT) && !node->IsKindOf(xml::KIND_ATTRIBUTE)) return false;
        StoreText(static_cast<xml::NodeContainer&>(*node), value);
        return true;
    }
    // Creation does not fall back to the root: a null start fails here even with create set.
    if (!IsValid(start) || create < 1) return false;
    // Creation takes the first element of each name along the path, whatever index was asked for.
    Element* element = start;
    if (!path.empty()) {
        element = create_element_tree(path, start);
        if (!IsValid(element)) return false;
        if (attrib.empty()) {
            StoreText(*element, value);
            return true;
        }
    } else if (attrib.empty()) {
        return false;
    }
    xml::Attribute& attribute = element->CreateAttribute(attrib.c_str());
    if (attribute.IsNull()) return false;
    StoreText(attribute, value);
    return true;
}

// SetStr already holds the mutex when it gets here through SetValue, so this second lock relies on
// the mutex being recursive.
Element* qv_xml_handler::create_element_tree(const xml_string& path, Element* start) {
    qv_lock hold(*this);
    if (!start) {
        start = GetRoot();
        if (!start) return nullptr;
    }
    return create_element_tree(start, path);
}

// Failure gives Element::null, not nullptr. Elements made before a later name fails stay in the
// tree.
Element* qv_xml_handler::create_element_tree(Element* start, const xml_string& path) {
    if (!IsValid(start)) return &Element::null;
    // Runs of separators count as one; an empty name (a separator at either end) is passed over,
    // since an element without a name could not be written and read back.
    Element* current = start;
    bool any = false;
    const std::string& text = path.str();
    size_t pos = 0;
    // "a//b/" yields "a", "", "b" and "": at pos 5, equal to the size, one last empty name is
    // read, and pos 6 ends the loop.
    while (pos <= text.size()) {
        size_t cut = text.find_first_of("/\\", pos);
        if (cut == std::string::npos) cut = text.size();
        std::string name = text.substr(pos, cut - pos);
        pos = cut + 1;
        if (name.empty()) continue;
        any = true;
        current = &current->CreateElement(name.c_str(), 0);
        if (current->IsNull()) return &Element::null;
    }
    // Without this test a path such as "/" would return start, and SetValue would overwrite
    // start's own text.
    return any ? current : &Element::null;
}

xml_string qv_xml_handler::get_elem_value(const xml_string& path, const xml_string& dflt, int index) {
    return GetValue(path, xml_string(), nullptr, dflt, index);
}

// The root is passed explicitly because SetValue creates nothing below a null start.
bool qv_xml_handler::set_elem_value(const xml_string& path, const xml_string& value, int index) {
    Element* root = GetRoot();
    if (!root) return false;
    return SetValue(value, path, xml_string(), root, index, 1);
}
