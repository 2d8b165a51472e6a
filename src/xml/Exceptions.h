#pragma once
// The exceptions of the XML library: malformed text, unknown entity names.
#include <string>

namespace xml {

class Exception {
public:
    virtual ~Exception() = default;
};

// An entity name outside the five predefined ones, given to EntityRef(name).
class InvalidRefException : public Exception {
public:
    explicit InvalidRefException(const std::string& name) : m_strName(name) {}
    const std::string& GetName() const { return m_strName; }

private:
    std::string m_strName;
};

class NodeNotFound : public Exception {
public:
    explicit NodeNotFound(const std::string& text) : m_strText(text) {}
    const std::string& GetText() const { return m_strText; }

private:
    std::string m_strText;
};

// Why a parse stopped; the numbers are part of the interface (0 is not used).
enum PARSER_ERROR {
    PE_UNEXPECTED_END = 1,
    PE_INVALID_CHAR = 2,
    PE_EQ_EXPECTED = 3,
    PE_QUOTE_EXPECTED = 4,
    PE_LT_IN_ATTVALUE = 5,
    PE_BAD_REFERENCE = 6,
    PE_HEX_DIGIT_EXPECTED = 7,
    PE_DIGIT_EXPECTED = 8,
    PE_UNKNOWN_ENTITY = 9,
    PE_NAME_EXPECTED = 10,
    PE_GT_EXPECTED_AFTER_SLASH = 11,
    PE_TAG_NOT_CLOSED = 12,
    PE_END_TAG_MISMATCH = 13,
    PE_MARKUP_EXPECTED = 14,
    PE_CDATA_END_IN_CONTENT = 15,
    PE_NO_ROOT = 16,
    PE_BAD_VERSION = 17,
    PE_XMLDECL_NOT_CLOSED = 18,
    PE_ENCODING_QUOTE = 19,
    PE_BAD_ENCODING = 20,
    PE_STANDALONE_QUOTE = 21,
    PE_BAD_STANDALONE = 22,
    PE_DOUBLE_HYPHEN = 23,
    PE_PI_TARGET_EXPECTED = 24,
    PE_RESERVED_PI_TARGET = 25,
    PE_BAD_DOCTYPE = 26,
    PE_BAD_PEREFERENCE = 27,
    PE_BAD_PUBID_CHAR = 28,
    PE_BAD_ELEMENTDECL = 29,
    PE_BAD_MIXED_OR_CHOICE = 30,
    PE_BAD_SEQ = 31,
    PE_CP_EXPECTED = 32,
    PE_BAD_ATTLISTDECL = 33,
    PE_BAD_ATTDEF = 34,
    PE_BAD_NOTATIONTYPE = 35,
    PE_BAD_ENUMERATION = 36,
    PE_FIXED_NEEDS_SPACE = 37,
    PE_BAD_ENTITYDECL = 38,
    PE_BAD_NDATADECL = 39,
    PE_BAD_NOTATIONDECL = 40,
    PE_BAD_EXTERNALID = 41,
    PE_BAD_PUBLICID = 42,
    PE_CONTENT_AFTER_ROOT = 43,
    // Nesting deeper than the parser accepts; refused so that hostile input cannot exhaust the stack.
    PE_TOO_DEEP = 44,
};

class ParsingException : public Exception {
public:
    ParsingException(PARSER_ERROR error, int line, int column) : m_eError(error), m_nLine(line), m_nColumn(column) {}
    PARSER_ERROR GetError() const { return m_eError; }
    int GetLine() const { return m_nLine; }
    int GetColumn() const { return m_nColumn; }

private:
    PARSER_ERROR m_eError;
    int m_nLine;
    int m_nColumn;
};

}  // namespace xml
