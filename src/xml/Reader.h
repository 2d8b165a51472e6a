#pragma once
// The recursive-descent XML reader: a byte cursor with line and column counting.
#include <string>

#include "src/xml/Elements.h"
#include "src/xml/Exceptions.h"

namespace xml {

class Parser {
public:
    // Deepest element (or content-model) nesting read; deeper input is refused with PE_TOO_DEEP.
    static constexpr int MAX_DEPTH = 256;

    explicit Parser(bool indexUIDs);
    virtual ~Parser() = default;

    // A new document that the caller owns; throws ParsingException on malformed text.
    Document* Parse(const char* text, int length, const char* rootName);
    [[noreturn]] void SyntaxError(PARSER_ERROR code);

    char NextChar();
    void PreviousChar();
    bool ParseChar(char c);
    bool ParseString(const char* s);
    bool ParseStringNoCase(const char* s);
    bool ParseSpaces();
    bool ParseEq();
    bool ParseDeclBegining(const char* name);
    bool ParseName(std::string& out);
    bool ParseNmtoken(std::string& out);
    bool ParseNumber(int& value);
    bool ParseHexNumber(int& value);

    bool IndexUIDs() const { return m_bIndexUIDs; }
    // True once a read has hit the end of the input (as opposed to a NUL byte inside it).
    bool AtEnd() const { return m_bPastEnd; }
    int GetLine() const { return m_nLine; }
    int GetColumn() const { return m_nColumn; }

    // Counts one level of nesting for as long as it lives.
    class Level {
    public:
        explicit Level(Parser& parser);
        ~Level() { --m_rParser.m_nDepth; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& m_rParser;
    };

protected:
    friend class Bookmark;

    struct State {
        const char* cursor;
        int line;
        int column;
        int prevColumn;
        bool pastEnd;
    };
    State Save() const { return {m_pCursor, m_nLine, m_nColumn, m_nPrevColumn, m_bPastEnd}; }
    void Restore(const State& s);

    const char* m_pBegin;
    const char* m_pCursor;
    const char* m_pEnd;
    int m_nLine;
    int m_nColumn;
    int m_nPrevColumn;
    bool m_bIndexUIDs;
    // The cursor stays at m_pEnd; this flag records that a read went past it.
    bool m_bPastEnd;
    int m_nDepth;
};

class Bookmark {
public:
    explicit Bookmark(Parser& parser);
    void Restore();
    void Reset();
    void GetSubString(std::string& out, int cut) const;

private:
    Parser* m_pParser;
    const char* m_pPosition;
    int m_nLine;
    int m_nColumn;
    bool m_bPastEnd;
};

// Character classes of the reader (bytes compared as unsigned values).
inline bool IsNameStartByte(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
inline bool IsNameByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return IsNameStartByte(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || u == 183 || (u >= 192 && u <= 214) ||
           (u >= 216 && u <= 246) || u >= 248;
}
inline bool IsCharDataByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u == 9 || u == 10 || u == 13 || u >= 32;
}

}  // namespace xml
