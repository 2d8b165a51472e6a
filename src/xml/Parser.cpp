/*
 * Walks a text buffer with a single cursor, keeps line and column for error messages, and supplies
 * the small reading steps from which the document, element and leaf readers are built. NextChar
 * and PreviousChar do the moving; steps that try a token such as a string, name or "=" put the
 * cursor back when it is not there, so callers can try alternatives. A Bookmark remembers a
 * position, to return to it or to copy the text since. The buffer is not copied, so it must stay
 * valid during the whole parse.
 */
#include <memory>

#include "src/xml/Reader.h"

namespace xml {

Parser::Parser(bool indexUIDs)
    : m_pBegin(nullptr),
      m_pCursor(nullptr),
      m_pEnd(nullptr),
      m_nLine(1),
      m_nColumn(0),
      m_nPrevColumn(0),
      m_bIndexUIDs(indexUIDs),
      m_bPastEnd(false),
      m_nDepth(0) {}

Parser::Level::Level(Parser& parser) : m_rParser(parser) {
    // Throws before counting, so a refused level leaves the depth as it was.
    if (m_rParser.m_nDepth >= MAX_DEPTH) m_rParser.SyntaxError(PE_TOO_DEEP);
    ++m_rParser.m_nDepth;
}

// Sets all position state anew, so one parser can read several texts in turn. A null text or a
// negative length is read as empty input.
Document* Parser::Parse(const char* text, int length, const char* rootName) {
    if (!text || length < 0) length = 0;
    m_pBegin = m_pCursor = text;
    m_pEnd = text ? text + length : text;
    m_nLine = 1;
    m_nColumn = 1;
    m_nPrevColumn = 1;
    m_bPastEnd = false;
    m_nDepth = 0;
    return Document::Parse(*this, rootName);
}

// Always leaves by an exception; callers rely on that and do not return a value after it.
void Parser::SyntaxError(PARSER_ERROR code) { throw ParsingException(code, m_nLine, m_nColumn); }

void Parser::Restore(const State& s) {
    m_pCursor = s.cursor;
    m_nLine = s.line;
    m_nColumn = s.column;
    m_nPrevColumn = s.prevColumn;
    m_bPastEnd = s.pastEnd;
}

// At the end it answers 0 and sets m_bPastEnd without moving the cursor. A NUL byte inside the
// text also answers 0 but does move it. CR LF, a lone CR and a lone LF each come back as one '\n'
// and count as one line.
char Parser::NextChar() {
    if (m_bPastEnd || m_pCursor >= m_pEnd) {
        m_bPastEnd = true;
        return 0;
    }
    char c = *m_pCursor++;
    m_nPrevColumn = m_nColumn;
    if (c == '\r' || c == '\n') {
        if (c == '\r' && m_pCursor < m_pEnd && *m_pCursor == '\n') ++m_pCursor;
        ++m_nLine;
        m_nColumn = 0;
        return '\n';
    }
    ++m_nColumn;
    return c;
}

// Undoes one NextChar. Past the end nothing was consumed, so nothing is given back. Only one
// earlier column is remembered, so the column is right for a single step back.
void Parser::PreviousChar() {
    if (m_bPastEnd) return;
    if (m_pCursor <= m_pBegin) {
        m_nLine = 1;
        m_nColumn = 1;
        m_nPrevColumn = 1;
        return;
    }
    char c = *--m_pCursor;
    if (c == '\n') {
        // CR LF was read as one character and must go back as one, or the next read would see a
        // second line break.
        if (m_pCursor > m_pBegin && m_pCursor[-1] == '\r') --m_pCursor;
        --m_nLine;
    } else if (c == '\r') {
        --m_nLine;
    }
    m_nColumn = m_nPrevColumn;
}

bool Parser::ParseChar(char c) {
    if (NextChar() == c) return true;
    PreviousChar();
    return false;
}

// Matches the whole string or leaves cursor, line and column as they were.
bool Parser::ParseString(const char* s) {
    State saved = Save();
    for (; *s; ++s) {
        if (NextChar() != *s) {
            Restore(saved);
            return false;
        }
    }
    return true;
}

bool Parser::ParseStringNoCase(const char* s) {
    // Folds the letters A to Z only; other bytes must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    State saved = Save();
    for (; *s; ++s) {
        if (lower(NextChar()) != lower(*s)) {
            Restore(saved);
            return false;
        }
    }
    return true;
}

// True only if at least one white-space character was read, which callers use where a separator is
// required.
bool Parser::ParseSpaces() {
    bool any = false;
    for (;;) {
        char c = NextChar();
        if (!IsWhiteSpace(c)) break;
        any = true;
    }
    PreviousChar();
    return any;
}

// Allows white space on both sides of "=". Without the sign, the spaces before it are given back
// too.
bool Parser::ParseEq() {
    State saved = Save();
    ParseSpaces();
    if (!ParseChar('=')) {
        Restore(saved);
        return false;
    }
    ParseSpaces();
    return true;
}

// White space and the name are a trial that can be undone, but after the name a missing "="
// throws. "versions" begins with "version" and so ends in that error.
bool Parser::ParseDeclBegining(const char* name) {
    State saved = Save();
    if (!ParseSpaces()) {
        Restore(saved);
        return false;
    }
    if (!ParseString(name)) {
        Restore(saved);
        return false;
    }
    if (!ParseEq()) SyntaxError(PE_EQ_EXPECTED);
    return true;
}

bool Parser::ParseName(std::string& out) {
    State saved = Save();
    char c = NextChar();
    if (!IsNameStartByte(c)) {
        Restore(saved);
        return false;
    }
    // Collected in a local string and swapped in at the end, so `out` is unchanged when there is
    // no name.
    std::string name(1, c);
    while (IsNameByte(c = NextChar())) name += c;
    PreviousChar();
    out.swap(name);
    return true;
}

// Unlike a name, the first byte needs no stricter test than the others; an empty token counts as
// no match.
bool Parser::ParseNmtoken(std::string& out) {
    State saved = Save();
    std::string token;
    char c;
    while (IsNameByte(c = NextChar())) token += c;
    if (token.empty()) {
        Restore(saved);
        return false;
    }
    PreviousChar();
    out.swap(token);
    return true;
}

namespace {

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits accumulate in 32-bit arithmetic that wraps, as the reader has always counted.
bool ReadNumber(Parser& parser, int& value, bool hex) {
    // For example 4294967361, which is 2^32 + 65, comes out as 65.
    std::uint32_t v = 0;
    int d = DigitValue(parser.NextChar(), hex);
    // Without a digit the character read is not given back; CharRef::Parse throws in that case.
    if (d < 0) return false;
    while (d >= 0) {
        v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d);
        d = DigitValue(parser.NextChar(), hex);
    }
    // Gives back the character that ended the number, such as the ";" of a reference.
    parser.PreviousChar();
    value = static_cast<int>(v);
    return true;
}

}  // namespace

bool Parser::ParseNumber(int& value) {
    value = 0;
    return ReadNumber(*this, value, false);
}

bool Parser::ParseHexNumber(int& value) {
    value = 0;
    return ReadNumber(*this, value, true);
}

Bookmark::Bookmark(Parser& parser) : m_pParser(&parser) { Reset(); }

void Bookmark::Restore() {
    m_pParser->m_pCursor = m_pPosition;
    m_pParser->m_nLine = m_nLine;
    m_pParser->m_nColumn = m_nColumn;
    m_pParser->m_bPastEnd = m_bPastEnd;
}

void Bookmark::Reset() {
    m_pPosition = m_pParser->m_pCursor;
    m_nLine = m_pParser->m_nLine;
    m_nColumn = m_pParser->m_nColumn;
    m_bPastEnd = m_pParser->m_bPastEnd;
}

// Copies the source bytes as they stand, so a CR LF that NextChar reported as one '\n' stays two
// bytes. If `cut` is as long as the span or longer, the result is empty.
void Bookmark::GetSubString(std::string& out, int cut) const {
    long n = static_cast<long>(m_pParser->m_pCursor - m_pPosition) - cut;
    if (n <= 0 || !m_pPosition) {
        out.clear();
        return;
    }
    out.assign(m_pPosition, static_cast<size_t>(n));
}

}  // namespace xml
