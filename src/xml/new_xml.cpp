/*
 * Reads and writes typed values in an XML tree, addressed by an optional path, an optional
 * attribute name and an index. The typed getters go through get and the typed setters through set,
 * so these two decide which node is meant and what happens when it is missing. Setters turn the
 * value into text first and report false when it was not stored; getters fall back to the caller's
 * default for a missing node.
 */
#include "src/xml/new_xml.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "src/xml/text_helpers.h"
#include "src/xml/value_helpers.h"
#include "src/xml/xmlhandler.h"

namespace new_xml {

namespace {

// Passed to get as the default, so that typed getters can tell a missing node from an empty value.
const char* const kFail = "#fail#";

// With a path, the index is passed along with it. Without one, an index of 0 or more picks a child
// of the element, and a negative index means the element itself.
xml::Element& Select(xml::Element& element, const xml_string& path, int index) {
    if (!path.empty()) return element.GetElement(path.c_str(), index);
    return index >= 0 ? element.GetElement(index) : element;
}

// A caller's number format is used only when it is one floating-point conversion (with flags, width and
// precision) among plain text; anything else could read arguments that were never passed.
bool IsDoubleFormat(const std::string& format) {
    // "%.2f kg" passes. "%d", "%*f" and "%lf" fail on the character after the percent sign, and
    // "100%%" fails because it holds no conversion.
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        // "%%" prints a percent sign and takes no argument, so both characters are skipped.
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < format.size() && std::strchr("-+ #0", format[j])) ++j;
        while (j < format.size() && (std::isdigit(static_cast<unsigned char>(format[j])) || format[j] == '.')) ++j;
        if (j >= format.size() || !std::strchr("fFeEgGaA", format[j])) return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

}  // namespace

xml::Node* get_node(xml::Element* element, const xml_string& path, const xml_string& attribute, int index) {
    if (!element) return nullptr;
    xml::Element& found = Select(*element, path, index);
    // Only the element is tested here; an attribute is returned just as GetAttribute gives it.
    if (found.IsNull()) return nullptr;
    if (attribute.empty()) return &found;
    return &found.GetAttribute(attribute.c_str(), 0);
}

xml_string get(xml::Element* element, const xml_string& attribute, const xml_string& path,
               const xml_string& defaultValue, int index) {
    if (!element) return defaultValue;
    xml::Node* node = &Select(*element, path, index);
    // The attribute is looked up only on an element that was found. The cast holds because Select
    // returns an Element.
    if (!node->IsNull() && !attribute.empty())
        node = &static_cast<xml::Element*>(node)->GetAttribute(attribute.c_str(), 0);
    if (node->IsNull()) return defaultValue;
    if (node->IsKindOf(xml::KIND_ELEMENT) || node->IsKindOf(xml::KIND_ATTRIBUTE)) return xml_string(node->GetValue());
    // A node that exists but is neither element nor attribute gives empty text, not the default.
    return xml_string();
}

// Overwrites the node if it exists. Otherwise it creates the node, but only when create is above
// 0, and then index no longer plays a part.
bool set(xml::Element* element, const xml_string& value, const xml_string& attribute, const xml_string& path, int index,
         int create) {
    if (!element) return false;
    xml::Node* node = &Select(*element, path, index);
    if (!node->IsNull() && !attribute.empty())
        node = &static_cast<xml::Element*>(node)->GetAttribute(attribute.c_str(), 0);
    if (!node->IsNull() && (node->IsKindOf(xml::KIND_ELEMENT) || node->IsKindOf(xml::KIND_ATTRIBUTE))) {
        xml::Value(static_cast<xml::NodeContainer&>(*node)).Set(value.c_str());
        return true;
    }
    if (create <= 0 || element->IsNull()) return false;
    xml::Element* target = element;
    if (!path.empty()) {
        target = qv_xml_handler::create_element_tree(element, path);
        if (!target || target->IsNull()) return false;
        // Without an attribute name the value becomes the text of the element at the path, and the
        // work is done.
        if (attribute.empty()) {
            xml::Value(*target).Set(value.c_str());
            return true;
        }
    } else if (attribute.empty()) {
        // With neither path nor attribute there is nothing that could be created.
        return false;
    }
    // The target is the element at the path or, with an empty path, the caller's element.
    xml::Attribute& made = target->CreateAttribute(attribute.c_str());
    if (made.IsNull()) return false;
    xml::Value(made).Set(value.c_str());
    return true;
}

bool set_b(xml::Element* element, bool value, const xml_string& attribute, const xml_string& path, int index,
           int create) {
    return set(element, xml_string(value ? "1" : "0"), attribute, path, index, create);
}

bool get_b(xml::Element* element, const xml_string& attribute, const xml_string& path, bool defaultValue, int index) {
    xml_string text = get(element, attribute, path, xml_string(kFail), index);
    if (text.str() == kFail) return defaultValue;
    // Counts any positive number as true, so "2" is true, while "true" has no digits, reads as 0
    // and is false.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)) > 0;
}

bool set_i(xml::Element* element, int value, const xml_string& attribute, const xml_string& path, int index,
           int create) {
    return set(element, xml_string(xml_text::Format("%d", value)), attribute, path, index, create);
}

int get_i(xml::Element* element, const xml_string& attribute, const xml_string& path, int defaultValue, int index) {
    xml_string text = get(element, attribute, path, xml_string(kFail), index);
    if (text.str() == kFail) return defaultValue;
    // The default covers only a missing node: text without a leading number gives 0, and "12px"
    // gives 12.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

bool set_i64(xml::Element* element, long long value, const xml_string& attribute, const xml_string& path, int index,
             int create) {
    return set(element, xml_string(xml_text::Format("%lld", value)), attribute, path, index, create);
}

long long get_i64(xml::Element* element, const xml_string& attribute, const xml_string& path, long long defaultValue,
                  int index) {
    xml_string text = get(element, attribute, path, xml_string(kFail), index);
    if (text.str() == kFail) return defaultValue;
    // Text after the number is still accepted, so "12px" gives 12 here too.
    return std::stoll(text.str());  // strict: invalid_argument or out_of_range, both "stoll"
}

bool set_d(xml::Element* element, double value, const xml_string& attribute, const xml_string& path, int index,
           int create, const xml_string& format) {
    // This text stays in use when the caller's format is empty or refused: 2.5 with "%d" is stored
    // as "2.500000", with "%.1f" as "2.5".
    std::string text = xml_text::Format("%f", value);
    if (!format.empty() && IsDoubleFormat(format.str())) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The first call only measures. The second needs one byte more for the NUL, which the
        // resize then removes.
        int n = std::snprintf(nullptr, 0, format.c_str(), value);
        if (n >= 0) {
            text.assign(static_cast<size_t>(n) + 1, '\0');
            std::snprintf(text.data(), text.size(), format.c_str(), value);
            text.resize(static_cast<size_t>(n));
        }
#pragma GCC diagnostic pop
    }
    return set(element, xml_string(text), attribute, path, index, create);
}

double get_d(xml::Element* element, const xml_string& attribute, const xml_string& path, double defaultValue,
             int index) {
    xml_string text = get(element, attribute, path, xml_string(kFail), index);
    if (text.str() == kFail) return defaultValue;
    // As in get_i, text that holds no number gives 0 and not the default.
    return std::strtod(text.c_str(), nullptr);
}

bool set_clr(xml::Element* element, unsigned int colour, const xml_string& attribute, const xml_string& path, int index,
             int create) {
    return set(element, Color2XML(colour), attribute, path, index, create);
}

unsigned int get_clr(xml::Element* element, const xml_string& attribute, const xml_string& path,
                     unsigned int defaultValue, int index) {
    xml_string text = get(element, attribute, path, xml_string(kFail), index);
    if (text.str() == kFail) return defaultValue;
    return XML2Color(text, defaultValue);
}

}  // namespace new_xml

// A free function because the left operand is a char, which a member of xml_string could not take.
// 'a' with "bc" gives "abc".
xml_string operator+(char c, const xml_string& text) { return xml_string(std::string(1, c) + text.str()); }
