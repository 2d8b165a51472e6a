/*
 * Writes XML text into a caller's string at a tracked position and lays it out in lines and
 * indents. Characters reach the string through Put, which keeps m_nPos at the last one written.
 * Each start-tag call is paired with EndTag, either directly or, when indenting, through
 * GenerateEndTagIndentation.
 */
#include <limits>
#include <stdexcept>

#include "src/xml/Writer.h"

namespace xml {

GenerateContext::GenerateContext(std::string& output, const char* indentation, unsigned int flags)
    : m_uFlags(flags),
      m_pszIndentation(indentation ? indentation : ""),
      m_strIndentation(m_pszIndentation),
      m_rOutput(output),
      m_nDepth(0),
      m_bClosed(false),
      m_bNewLine(false),
      m_nPos(-1) {}

GenerateContext& GenerateContext::operator=(const GenerateContext& other) {
    if (this == &other) return *this;
    m_uFlags = other.m_uFlags;
    m_pszIndentation = other.m_pszIndentation;
    m_strIndentation = other.m_strIndentation;
    // A reference cannot be rebound, so between contexts on different strings the text itself is
    // copied.
    if (&m_rOutput != &other.m_rOutput) m_rOutput = other.m_rOutput;
    m_nDepth = other.m_nDepth;
    m_bClosed = other.m_bClosed;
    m_bNewLine = other.m_bNewLine;
    m_nPos = other.m_nPos;
    return *this;
}

// The one primitive: overwrite the output from its first character on, growing it only past its end.
void GenerateContext::Put(char c) {
    m_bNewLine = false;
    if (m_nPos == std::numeric_limits<int>::max()) throw std::length_error("XML text longer than 2 GiB");
    ++m_nPos;
    size_t at = static_cast<size_t>(m_nPos);
    if (at < m_rOutput.size()) {
        m_rOutput[at] = c;
    } else {
        m_rOutput.resize(at);
        m_rOutput.push_back(c);
    }
}

GenerateContext& GenerateContext::operator+=(char c) {
    Put(c);
    return *this;
}

GenerateContext& GenerateContext::operator+=(const char* text) {
    m_bNewLine = false;
    if (text)
        for (; *text; ++text) Put(*text);
    return *this;
}

GenerateContext& GenerateContext::operator+=(const std::string& text) {
    m_bNewLine = false;
    for (char c : text) Put(c);
    return *this;
}

GenerateContext GenerateContext::Verbatim() const {
    GenerateContext copy(*this);
    copy.m_uFlags |= 1u;
    return copy;
}

// Takes back the position only; depth and indentation changed in the verbatim copy stay there.
void GenerateContext::Resume(const GenerateContext& verbatim) {
    m_nPos = verbatim.m_nPos;
    m_bNewLine = false;
}

void GenerateContext::GenerateIndentation() { *this += m_strIndentation; }

void GenerateContext::GenerateNewLine() {
    if (MustPreserve() || m_bNewLine) return;
    Put('\n');
    // Must follow Put, which clears the flag.
    m_bNewLine = true;
}

void GenerateContext::GenerateStartTagIndentation() {
    // The outermost tag, at depth 0, adds no indent; its child, at depth 1, adds two spaces, which
    // EndTag removes.
    if (m_nDepth++ >= 1) m_strIndentation += "  ";
    if (MustPreserve()) return;
    if (!m_bNewLine) Put('\n');
    GenerateIndentation();
    m_bClosed = false;
}

void GenerateContext::EndTag() {
    --m_nDepth;
    m_strIndentation.erase(0, 2);
    m_bClosed = true;
}

void GenerateContext::GenerateEndTagIndentation() {
    if (MustPreserve()) return;
    // Still false if no inner tag has closed since the start tag, so an element with only text
    // ends on the same line.
    if (m_bClosed) {
        if (!m_bNewLine) Put('\n');
        GenerateIndentation();
    }
    EndTag();
}

}  // namespace xml
