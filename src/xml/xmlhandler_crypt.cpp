// Encrypted element contents, snapshots and copies of elements.
#include <memory>

#include "src/xml/Writer.h"
#include "src/xml/text_helpers.h"
#include "src/xml/xmlhandler.h"

using xml::Element;
using xml_text::CipherOfStored;
using xml_text::StoredCipher;
using xml_text::UpToZero;

namespace {

// The text goes over as c_str(), so it ends at its first zero byte.
void ReplaceContent(Element& element, const std::string& text) { xml::Value(element).Set(text.c_str()); }

bool HasCData(const Element& element) { return !element.GetCData(0).IsNull(); }

}  // namespace

// A CDATA section marks an element as already encrypted: such an element is left alone, so a
// second call does not encrypt the cipher again. The return value is whatever GetElem found, which
// can be null or a null element; callers test it with IsValid.
Element* qv_xml_handler::EncryptElem(const xml_string& path, const char* key, Element* start, int index) {
    qv_lock hold(*this);
    Element* element = GetElem(path, start, index);
    if (IsValid(element) && !HasCData(*element)) {
        int length = 0;
        xml_string cipher = Encrypt(length, xml_string(element->GetValue()), key, CIPHER_MODE, CIPHER_BLOCK);
        // The value has to be read for Encrypt before this line clears it.
        ReplaceContent(*element, "");
        element->SetCData(StoredCipher(cipher, length).c_str(), 0);
    }
    return element;
}

Element* qv_xml_handler::DecryptElem(const xml_string& path, const char* key, Element* start, int index) {
    qv_lock hold(*this);
    Element* element = GetElem(path, start, index);
    if (IsValid(element) && HasCData(*element)) {
        xml_string plain;
        Decrypt(-1, plain, CipherOfStored(element->GetCData(0).GetData()), key, CIPHER_MODE, CIPHER_BLOCK);
        // Text from the first zero byte on does not return to the element.
        ReplaceContent(*element, UpToZero(plain.str()));
    }
    return element;
}

// Stores a new value in an existing element and creates none. A cipher written here sits in a
// CDATA section, so it is read back with DecryptElem; DecryptElemValue answers such an element
// with its default.
bool qv_xml_handler::EncryptElemValue(const xml_string& value, const xml_string& path, const char* key, Element* start,
                                      int index) {
    qv_lock hold(*this);
    Element* element = GetElem(path, start, index);
    if (!IsValid(element)) return false;
    if (value.empty()) {
        ReplaceContent(*element, "");
        return true;
    }
    int length = 0;
    xml_string cipher = Encrypt(length, value, key, CIPHER_MODE, CIPHER_BLOCK);
    if (!HasCData(*element)) ReplaceContent(*element, "");
    element->SetCData(StoredCipher(cipher, length).c_str(), 0);
    return true;
}

// Reads a cipher kept as the element's ordinary text, the form SetStrEncrypt writes when no
// attribute is named. A missing element and an empty text both give dflt.
xml_string qv_xml_handler::DecryptElemValue(const xml_string& path, const char* key, Element* start, int index,
                                            const xml_string& dflt) {
    qv_lock hold(*this);
    xml_string result = dflt;
    Element* element = GetElem(path, start, index);
    // An element whose cipher sits in a CDATA section is left as it is (DecryptElem reads those).
    if (!IsValid(element) || HasCData(*element)) return result;
    std::string value = element->GetValue();
    if (value.empty()) return result;
    xml_string plain;
    Decrypt(-1, plain, CipherOfStored(value), key, CIPHER_MODE, CIPHER_BLOCK);
    return xml_string(UpToZero(plain.str()));
}

// A null element leaves `out` as it was.
void qv_xml_handler::GetSnapshot(xml_string& out, const Element* element) {
    if (!element) return;
    std::string text;
    xml::GenerateContext context(text, nullptr, 1);
    element->GenerateXML(context);
    text.resize(static_cast<size_t>(context.GetPosition() + 1));
    out = xml_string(UpToZero(text));
}

// Empties the target before reading the source, so the source must be neither the target itself
// nor an element below it.
void qv_xml_handler::Copy(Element* target, const Element* source) {
    if (!IsValid(target) || !IsValid(source)) return;
    target->Empty();
    for (const xml::Attribute* attribute : source->GetAttributes()) {
        // The clone belongs to the unique_ptr until the target has accepted it; a refused clone is
        // freed here.
        std::unique_ptr<xml::Attribute> copy(attribute->Clone(*target));
        if (target->AddAttribute(copy.get())) copy.release();
    }
    for (int i = 0;; ++i) {
        const Element& child = source->GetElement(i);
        if (child.IsNull()) break;
        std::unique_ptr<Element> copy(child.Clone(*target));
        if (!target->AddElementInto(copy.get()).IsNull()) copy.release();
    }
}
