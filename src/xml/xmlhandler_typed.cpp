// Typed values of the handler: numbers, texts, colours and switches; element and attribute shortcuts.
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/xml/text_helpers.h"
#include "src/xml/xmlhandler.h"

using xml::Element;
using xml_text::Format;

// The default is text and is parsed like a stored value. A stored text that does not begin with a
// number gives 0, not the default; "12abc" gives 12.
double qv_xml_handler::GetDbl(const xml_string& path, const xml_string& attrib, Element* start, int index,
                              const xml_string& dflt) {
    qv_lock hold(*this);
    return std::strtod(GetValue(path, attrib, start, dflt, index).c_str(), nullptr);
}

int qv_xml_handler::GetInt(const xml_string& path, const xml_string& attrib, Element* start, int index,
                           const xml_string& dflt) {
    qv_lock hold(*this);
    // The text has to fit an int: where long has 64 bits, "4294967297" passes strtol and the cast
    // then leaves 1. GetInt64 reads such values whole.
    return static_cast<int>(std::strtol(GetValue(path, attrib, start, dflt, index).c_str(), nullptr, 10));
}

std::int64_t qv_xml_handler::GetInt64(const xml_string& path, const xml_string& attrib, Element* start, int index,
                                      const xml_string& dflt) {
    qv_lock hold(*this);
    return std::strtoll(GetValue(path, attrib, start, dflt, index).c_str(), nullptr, 10);
}

xml_string qv_xml_handler::GetStr(const xml_string& path, const xml_string& attrib, Element* start, int index,
                                  const xml_string& dflt, int letterCase) {
    qv_lock hold(*this);
    // The default passes through the letter case step too.
    return xml_string(xml_text::ApplyCase(GetValue(path, attrib, start, dflt, index).str(), letterCase));
}

xml_string qv_xml_handler::GetStrDecrypt(const xml_string& path, const xml_string& attrib, Element* start, int index,
                                         const xml_string& dflt, const xml_string& key, int letterCase) {
    qv_lock hold(*this);
    xml_string value = GetValue(path, attrib, start, dflt, index);
    // A missing value comes back as dflt, which is plain text and not a cipher, so it has to leave
    // before the decryption; it also skips the letter case step.
    if (dflt.empty() || value == dflt) return value;
    xml_string plain;
    Decrypt(-1, plain, xml_text::CipherOfStored(value.str()), key.c_str(), CIPHER_MODE, CIPHER_BLOCK);
    return xml_string(xml_text::ApplyCase(plain.str(), letterCase));
}

namespace {

// Red takes the lowest byte: "255,128,0" becomes 255 + 128 * 256 + 0 = 33023. Parts that are
// missing or unreadable stay 0, and each part keeps its low eight bits, so 256 counts as 0.
unsigned int ColourFromText(const char* text) {
    unsigned int red = 0, green = 0, blue = 0;
    std::sscanf(text, "%u,%u,%u", &red, &green, &blue);
    return (red & 0xFFu) + (green & 0xFFu) * 256u + (blue & 0xFFu) * 65536u;
}

// Reverses ColourFromText: 33023 gives "255,128,0". Bits above the lowest 24 are dropped, so a
// colour that uses them does not survive being stored and read.
std::string ColourText(unsigned int colour) {
    return Format("%u,%u,%u", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu);
}

}  // namespace

unsigned int qv_xml_handler::GetClr(const xml_string& path, const xml_string& attrib, Element* start, int index,
                                    unsigned int dflt) {
    qv_lock hold(*this);
    xml_string value = GetValue(path, attrib, start, xml_string(), index);
    // The empty text serves as the sign for "not there", so a node that exists but is empty also
    // gives dflt. A text without numbers is not empty and gives 0.
    return value.empty() ? dflt : ColourFromText(value.c_str());
}

bool qv_xml_handler::GetBol(const xml_string& path, const xml_string& attrib, Element* start, int index, bool dflt) {
    qv_lock hold(*this);
    xml_string value = GetValue(path, attrib, start, xml_string(dflt ? "1" : "0"), index);
    // The first character decides: "true" and "Yes" are true, "on" is false. The empty() test is
    // needed because strchr also finds the terminating zero, which would make an empty value true.
    return !value.empty() && std::strchr("1tTyY", value.c_str()[0]) != nullptr;
}

bool qv_xml_handler::SetDbl(double value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                            int create) {
    // "%f" keeps six decimals: 1.5 is stored as "1.500000" and 0.0000001 as "0.000000".
    return SetStr(xml_string(Format("%f", value)), path, attrib, start, index, create);
}

bool qv_xml_handler::SetInt(int value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                            int create) {
    return SetStr(xml_string(Format("%d", value)), path, attrib, start, index, create);
}

bool qv_xml_handler::SetInt64(long long value, const xml_string& path, const xml_string& attrib, Element* start,
                              int index, int create) {
    return SetStr(xml_string(Format("%lld", value)), path, attrib, start, index, create);
}

// The typed setters turn their value into text and end here, so the lock and the changed flag are
// handled in one place; a new setter should take the same way.
bool qv_xml_handler::SetStr(const xml_string& value, const xml_string& path, const xml_string& attrib, Element* start,
                            int index, int create) {
    qv_lock hold(*this);
    bool result = SetValue(value, path, attrib, start, index, create);
    m_bChanged = true;
    return result;
}

// The cipher is stored as ordinary text, not in a CDATA section. GetStrDecrypt reads it back from
// an element or an attribute, DecryptElemValue from an element.
bool qv_xml_handler::SetStrEncrypt(const xml_string& value, const xml_string& path, const xml_string& attrib,
                                   Element* start, int index, const xml_string& key, int create) {
    qv_lock hold(*this);
    int length = 0;
    xml_string cipher = Encrypt(length, value, key.c_str(), CIPHER_MODE, CIPHER_BLOCK);
    return SetStr(xml_string(xml_text::StoredCipher(cipher, length)), path, attrib, start, index, create);
}

bool qv_xml_handler::SetClr(unsigned int colour, const xml_string& path, const xml_string& attrib, Element* start,
                            int index, int create) {
    return SetStr(xml_string(ColourText(colour)), path, attrib, start, index, create);
}

bool qv_xml_handler::SetBol(bool value, const xml_string& path, const xml_string& attrib, Element* start, int index,
                            int create) {
    return SetStr(xml_string(value ? "1" : "0"), path, attrib, start, index, create);
}

namespace {

// The element's own value, or null when the node found is not an element.
const Element* AsElement(xml::Node* node) {
    return (node && !node->IsNull() && node->IsKindOf(xml::KIND_ELEMENT)) ? static_cast<Element*>(node) : nullptr;
}

}  // namespace

// An element that exists but is empty gives the empty text, not dflt.
xml_string qv_xml_handler::GetElemStrVal(const xml_string& path, Element* start, int index, const xml_string& dflt) {
    qv_lock hold(*this);
    const Element* e = AsElement(GetNode(path, xml_string(), start, index));
    return e ? xml_string(xml_text::UpToZero(e->GetValue())) : dflt;
}

// Unlike GetInt, the default is a number and is returned without parsing; an element whose text is
// no number gives 0.
int qv_xml_handler::GetElemIntVal(const xml_string& path, Element* start, int index, int dflt) {
    qv_lock hold(*this);
    const Element* e = AsElement(GetNode(path, xml_string(), start, index));
    return e ? static_cast<int>(std::strtol(e->GetValue().c_str(), nullptr, 10)) : dflt;
}

std::int64_t qv_xml_handler::GetElemInt64Val(const xml_string& path, Element* start, int index, int dflt) {
    qv_lock hold(*this);
    const Element* e = AsElement(GetNode(path, xml_string(), start, index));
    return e ? std::strtoll(e->GetValue().c_str(), nullptr, 10) : dflt;
}

double qv_xml_handler::GetElemDblVal(const xml_string& path, Element* start, int index, double dflt) {
    qv_lock hold(*this);
    const Element* e = AsElement(GetNode(path, xml_string(), start, index));
    return e ? std::strtod(e->GetValue().c_str(), nullptr) : dflt;
}

// The empty path with index -1 makes GetNode stay on the element itself, or on the root when it is
// null.
xml_string qv_xml_handler::GetStrVal(Element* element) {
    qv_lock hold(*this);
    return GetValue(xml_string(), xml_string("v"), element, xml_string(), -1);
}

int qv_xml_handler::GetLngVal(Element* element) {
    return GetInt(xml_string(), xml_string("v"), element, -1, xml_string("0"));
}

// A result of 0 is ambiguous: the attribute may be missing, may hold 0 or may not be a number.
int qv_xml_handler::GetId(Element* element) {
    return GetInt(xml_string(), xml_string("id"), element, -1, xml_string("0"));
}

xml_string qv_xml_handler::GetSId(Element* element, const xml_string& dflt) {
    qv_lock hold(*this);
    return GetValue(xml_string(), xml_string("id"), element, dflt, -1);
}

// A missing "ld" counts as true, but one that is present and empty counts as false.
bool qv_xml_handler::GetLoad(Element* element) { return GetBol(xml_string(), xml_string("ld"), element, -1, true); }

bool qv_xml_handler::CanLoad(Element* element) {
    qv_lock hold(*this);
    // The element is tested first because GetLoad would answer a null one from the root.
    return IsValid(element) && GetLoad(element);
}

// Looks at direct children and returns the first match. An id without leading digits parses as 0,
// so a search for 0 can find such a child.
Element* qv_xml_handler::GetIdChild(Element* parent, int id) {
    if (!IsValid(parent)) return nullptr;
    for (int i = 0;; ++i) {
        Element& child = parent->GetElement(i);
        if (child.IsNull()) return nullptr;
        if (std::strtol(child.GetAttribute("id").GetValue().c_str(), nullptr, 10) == id) return &child;
    }
}

// Compares the id as exact text, case included: "07" and "7" differ here, while GetIdChild takes
// both as 7.
Element* qv_xml_handler::GetSIdChild(Element* parent, const xml_string& id) {
    if (!IsValid(parent)) return nullptr;
    for (int i = 0;; ++i) {
        Element& child = parent->GetElement(i);
        if (child.IsNull()) return nullptr;
        if (child.GetAttribute("id").GetValue() == id.str()) return &child;
    }
}

// Matches are appended and the result is the size of the whole vector, so it equals the number of
// matches just when `out` came in empty. The pointers lead into the document's tree and must not
// outlive its elements.
int qv_xml_handler::GetElementVector(std::vector<Element*>& out, Element* parent, const xml_string& name) {
    qv_lock hold(*this);
    if (!IsValid(parent)) return 0;
    for (int i = 0;; ++i) {
        Element& child = parent->GetElement(i);
        if (child.IsNull()) break;
        if (name.empty() || strcasecmp(child.GetName().c_str(), name.c_str()) == 0) out.push_back(&child);
    }
    return static_cast<int>(out.size());
}

int qv_xml_handler::GetElementVector(std::vector<Element*>& out, const xml_string& path, const xml_string& name) {
    qv_lock hold(*this);
    // With an empty path GetElem picks the root's first child, so that child's children are
    // listed, not the root's.
    return GetElementVector(out, GetElem(path, nullptr, 0), name);
}
