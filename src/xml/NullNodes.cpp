// The shared null nodes and the element counter. They live in one file so that they are built in this
// order at start-up (Element::null must draw number 0) and destroyed in the reverse order at exit.
#include "src/xml/Elements.h"

namespace xml {

constinit std::atomic<std::uint64_t> Element::__uid{~std::uint64_t{0}};

Attribute Attribute::null(Element::null, "");
Element Element::null("");
Comment Comment::null("");
Pi Pi::null("", "");
CData CData::null("");

Node& Node::null = Element::null;

bool Node::IsNull() const {
    return this == &Element::null || this == &Attribute::null || this == &Comment::null || this == &Pi::null ||
           this == &CData::null;
}

}  // namespace xml
