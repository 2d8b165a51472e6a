/*
 * Turns values into text that can stand in XML, and back again. The functions work in pairs:
 * Color2XML with XML2Color, Bin2XML with XML2Bin, String2XML with XML2String, PackCData with
 * ExtractCData. They keep no state between calls. Input that does not fit mostly shows as a
 * default, an empty text, the unchanged text or false, while XML2String throws for an empty quoted
 * text.
 */
#include "src/xml/value_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "src/xml/text_helpers.h"

const char* szColorFormat = "%u,%u,%u";

xml_string ExtractCData(const xml_string& text) {
    const std::string& s = text.str();
    static const std::string open = "<![CDATA[";
    // The marker must open the text. With blanks before it, or without a closing "]]>", the text
    // comes back unchanged; whatever follows the first "]]>" is dropped.
    if (s.compare(0, open.size(), open) != 0) return text;
    size_t end = s.find("]]>", open.size());
    if (end == std::string::npos) return text;
    return xml_string(s.substr(open.size(), end - open.size()));
}

xml_string PackCData(const xml_string& text) {
    return xml_string(xml_text::Format("%s%s%s", "<![CDATA[", text.c_str(), "]]>"));
}

xml::Element& ELEMENT(xml::Node& node) {
    // The kind is tested first because static_cast checks nothing at run time.
    return node.IsKindOf(xml::KIND_ELEMENT) ? static_cast<xml::Element&>(node) : xml::Element::null;
}
const xml::Element& CELEMENT(const xml::Node& node) {
    return node.IsKindOf(xml::KIND_ELEMENT) ? static_cast<const xml::Element&>(node) : xml::Element::null;
}
xml::Attribute& ATTRIBUTE(xml::Node& node) {
    return node.IsKindOf(xml::KIND_ATTRIBUTE) ? static_cast<xml::Attribute&>(node) : xml::Attribute::null;
}
const xml::Attribute& CATTRIBUTE(const xml::Node& node) {
    return node.IsKindOf(xml::KIND_ATTRIBUTE) ? static_cast<const xml::Attribute&>(node) : xml::Attribute::null;
}

int HexNibble2Int(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Capitals only, as Bin2XML writes them: 'F' gives 15, 'f' gives -1.
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

xml_string GetElementValue(const xml::Node& node) {
    if (node.IsNull() || !(node.IsKindOf(xml::KIND_ELEMENT) || node.IsKindOf(xml::KIND_ATTRIBUTE))) return xml_string();
    return xml_string(node.GetValue());
}

xml_string Color2XML(unsigned int colour) {
    // Red sits in the lowest byte: 0x001E140A becomes "10,20,30". Bits above the third byte are
    // dropped.
    return xml_string(xml_text::Format("%u,%u,%u", colour & 0xFFu, (colour >> 8) & 0xFFu, (colour >> 16) & 0xFFu));
}

unsigned int XML2Color(const xml_string& text, unsigned int dflt) {
    if (text.empty()) return dflt;
    // Parts that sscanf cannot read stay 0, so "10,20" gives a blue of 0; the default serves only
    // an empty text.
    unsigned int red = 0, green = 0, blue = 0;
    std::sscanf(text.c_str(), "%u,%u,%u", &red, &green, &blue);
    return (red & 0xFFu) + (green & 0xFFu) * 256u + (blue & 0xFFu) * 65536u;
}

bool XML2Bin(const char* text, void* buffer, unsigned long n) {
    if (!text || !buffer) return false;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    // Cleared before the length check, so a text of the wrong length leaves zeros; a bad digit
    // part way leaves the bytes decoded before it.
    std::memset(out, 0, n);
    if (std::strlen(text) != 2 * n) return false;
    for (unsigned long i = 0; i < n; ++i) {
        int high = HexNibble2Int(text[2 * i]), low = HexNibble2Int(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

xml_string Bin2XML(const void* data, unsigned long n) {
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(2 * n);
    for (unsigned long i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return xml_string(std::move(out));
}

xml_string String2XML(const char* text, bool quote) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Without the cast, a byte above 127 could be negative and would be printed as a huge
        // number.
        unsigned char c = static_cast<unsigned char>(*p);
        // '#' opens an escape, so a real one is doubled: "a#<" becomes "a###60;", which XML2String
        // reads back from left to right.
        if (c == '#') out += "##";
        else if (c < 32 || c > 126 || std::strchr("\"&'<>", c))
            out += xml_text::Format("#%lu;", static_cast<unsigned long>(c));
        else out += static_cast<char>(c);
    }
    if (quote) out = "'" + out + "'";
    return xml_string(std::move(out));
}

xml_string XML2String(const char* text, const char* dflt, bool quoted) {
    if (!text) return xml_string(dflt ? dflt : "");
    std::string out;
    for (const char* p = text; *p;) {
        if (p[0] == '#' && p[1] == '#') {
            out += '#';
            p += 2;
            continue;
        }
        if (p[0] == '#') {
            const char* q = p + 1;
            while (*q >= '0' && *q <= '9') ++q;
            if (*q == ';') {
                // The number is cut to one byte, so "#65;" and "#321;" both give 'A'.
                out += static_cast<char>(std::strtol(p + 1, nullptr, 10) & 0xFF);
                p = q + 1;
                continue;
            }
        }
        out += *p++;
    }
    if (quoted) {
        // A quoted text needs at least one character, and callers must expect this exception; a
        // lone quote gives an empty result.
        if (out.empty()) throw std::out_of_range("basic_string::at: __n (which is 0) >= this->size() (which is 0)");
        size_t start = out.front() == '\'' ? 1 : 0;
        size_t end = out.size();
        if (end > start && out.back() == '\'') --end;
        out = out.substr(start, end - start);
    }
    return xml_string(std::move(out));
}

xml_string AttribVal(const xml_string& text, const xml_string& name, const xml_string&, int letterCase) {
    const std::string& s = text.str();
    // The leading blank keeps a name from matching the tail of a longer one: "id" is not found in
    // "grid=5". A token at the very start has no blank before it, so it is compared apart, without
    // the pattern's first character.
    std::string pattern = " " + name.str() + "=";
    size_t start;
    size_t found = s.find(pattern);
    if (found != std::string::npos) start = found + pattern.size();
    else if (s.compare(0, pattern.size() - 1, pattern, 1, std::string::npos) == 0) start = pattern.size() - 1;
    else return xml_string();
    // The value ends at the next blank and so cannot contain one: in "a=1 b=2" the name "a" gives
    // "1".
    size_t end = s.find(' ', start);
    std::string value = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return xml_string(xml_text::ApplyCase(value, letterCase));
}
