// How each node class writes itself as XML text.
#include <optional>

#include "src/xml/Elements.h"
#include "src/xml/Writer.h"

namespace xml {

namespace {

// Data values are escaped so that the text reads back to the same values: "<" and "&" would otherwise
// start markup, '"' would end an attribute value, and "]]>" is refused in content.
std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') out += "&quot;";
        else if (c == '<') out += "&lt;";
        else if (c == '&') out += "&amp;";
        else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']') out += "&gt;";
        else out += c;
    }
    return out;
}

// A text in the indenting mode: white-space runs become one space and the ends are trimmed, except an
// end that touches a reference, whose spaces are part of the value ("a &amp; b" must not become "a&b").
void WriteText(GenerateContext& context, const std::string& data, bool keepFront, bool keepBack) {
    std::string text = data;
    if (!context.MustPreserve()) {
        NormalizeWhiteSpaces(text);
        if (!keepBack && !text.empty() && text.back() == ' ') text.pop_back();
        if (!keepFront && !text.empty() && text.front() == ' ') text.erase(0, 1);
    }
    context += Escaped(text);
}

}  // namespace

void NodeContainer::GenerateXML(GenerateContext& context) const {
    for (const Node* child : m_vChildren) child->GenerateXML(context);
}

void Element::GenerateXML(GenerateContext& context) const {
    context.GenerateStartTagIndentation();
    context += '<';
    context += m_strName;
    for (const Attribute* attribute : m_vAttributes) {
        context += ' ';
        attribute->GenerateXML(context);
    }
    if (m_vChildren.empty()) {
        context += "/>";
        context.EndTag();
        return;
    }
    context += '>';
    // Content under xml:space="preserve" is written as stored, also in the indenting mode, so that it
    // reads back with the same white space.
    const bool verbatim = m_bPreserveSpace && !context.MustPreserve();
    std::optional<GenerateContext> preserved;
    if (verbatim) preserved.emplace(context.Verbatim());
    GenerateContext& inner = verbatim ? *preserved : context;
    for (size_t i = 0; i < m_vChildren.size(); ++i) {
        const Node* child = m_vChildren[i];
        if (child->IsKindOf(KIND_TEXT)) {
            bool keepFront = i > 0 && m_vChildren[i - 1]->IsKindOf(KIND_REFERENCE);
            bool keepBack = i + 1 < m_vChildren.size() && m_vChildren[i + 1]->IsKindOf(KIND_REFERENCE);
            WriteText(inner, child->GetData(), keepFront, keepBack);
        } else {
            child->GenerateXML(inner);
        }
    }
    if (verbatim) {
        context.Resume(*preserved);
        context.EndTag();
    } else {
        context.GenerateEndTagIndentation();
    }
    context += "</";
    context += m_strName;
    context += '>';
}

void Attribute::GenerateXML(GenerateContext& context) const {
    context += m_strName;
    context += "=\"";
    context += Escaped(GetValue());
    context += '"';
}

void Text::GenerateXML(GenerateContext& context) const { WriteText(context, m_strData, false, false); }

void CharRef::GenerateXML(GenerateContext& context) const {
    unsigned int value = static_cast<unsigned char>(m_cValue);
    context += "&#x";
    if (value >= 16) context += s_cDigits[value >> 4];
    context += s_cDigits[value & 15];
    context += ';';
}

void EntityRef::GenerateXML(GenerateContext& context) const {
    context += '&';
    context += m_strName;
    context += ';';
}

void Comment::GenerateXML(GenerateContext& context) const {
    context.GenerateStartTagIndentation();
    context += "<!--";
    context += m_strData;
    context += "-->";
    context.GenerateNewLine();
    context.EndTag();
}

void Pi::GenerateXML(GenerateContext& context) const {
    context.GenerateStartTagIndentation();
    context += "<?";
    context += m_strName;
    if (!m_strData.empty()) {
        context += ' ';
        context += m_strData;
    }
    context += "?>";
    context.GenerateNewLine();
    context.EndTag();
}

void CData::GenerateXML(GenerateContext& context) const {
    context.GenerateStartTagIndentation();
    context += "<![CDATA[";
    // "]]>" would end the section early: it is split across two sections, which the parser joins again.
    size_t from = 0;
    for (size_t at; (at = m_strData.find("]]>", from)) != std::string::npos; from = at + 2) {
        context += m_strData.substr(from, at + 2 - from);
        context += "]]><![CDATA[";
    }
    context += m_strData.substr(from);
    context += "]]>";
    context.GenerateNewLine();
    context.EndTag();
}

void Document::GenerateXML(GenerateContext& context) const {
    context += "<?xml version=\"";
    context += m_strVersion;
    context += "\" encoding=\"";
    context += m_strEncoding;
    context += "\"?>";
    context.GenerateNewLine();
    for (const Node* child : m_vChildren) child->GenerateXML(context);
}

void Document::GenerateXML(std::string& output) const {
    if (m_nBufferSize > 0) output.resize(static_cast<size_t>(m_nBufferSize));
    GenerateContext context(output, "", 0);
    GenerateXML(context);
    output.resize(static_cast<size_t>(context.GetPosition() + 1));
}

std::string Document::GenerateXML() const {
    std::string output;
    GenerateXML(output);
    return output;
}

}  // namespace xml
