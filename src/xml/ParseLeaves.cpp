// Reading comments, processing instructions, CDATA sections and references.
#include <memory>

#include "src/xml/Reader.h"

namespace xml {

// Null leaves the cursor untouched, so the caller can try another kind of markup. Once "<!--" is
// read, the comment must be complete.
Comment* Comment::Parse(Parser& parser, NodeContainer& container) {
    if (!parser.ParseString("<!--")) return nullptr;
    Bookmark mark(parser);
    for (;;) {
        char c = parser.NextChar();
        if (c == '-') {
            // A double hyphen may only be part of the closing "-->": both "a--b" and an ending of
            // "--->" are errors.
            if (parser.NextChar() == '-') {
                if (parser.NextChar() != '>') parser.SyntaxError(PE_DOUBLE_HYPHEN);
                break;
            }
            parser.PreviousChar();  // a single hyphen is text
            continue;
        }
        if (!IsCharDataByte(c)) parser.SyntaxError(PE_INVALID_CHAR);  // the end of the input reads as NUL
    }
    std::string text;
    // The cut of 3 drops the "-->" already read: for <!--ab--> the cursor stands 5 bytes past the
    // mark and 2 are kept.
    mark.GetSubString(text, 3);
    return new Comment(container, text);
}

void Pi::ParsePITarget(Parser& parser, std::string& target) {
    if (!parser.ParseName(target)) parser.SyntaxError(PE_PI_TARGET_EXPECTED);
    // Setting bit 0x20 folds upper-case letters to lower case, 'X' (0x58) to 'x' (0x78), so "xml"
    // is refused in any mix of cases. Longer names that begin with it pass.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
        parser.SyntaxError(PE_RESERVED_PI_TARGET);
}

// White space between target and data is dropped; the data runs from the first other character up
// to "?>".
Pi* Pi::Parse(Parser& parser, NodeContainer& container) {
    if (!parser.ParseString("<?")) return nullptr;
    std::string target;
    ParsePITarget(parser, target);
    parser.ParseSpaces();
    Bookmark mark(parser);
    for (;;) {
        char c = parser.NextChar();
        if (c == '?') {
            if (parser.NextChar() == '>') break;
            parser.PreviousChar();
            continue;
        }
        if (!IsCharDataByte(c)) parser.SyntaxError(PE_INVALID_CHAR);
    }
    std::string data;
    mark.GetSubString(data, 2);
    return new Pi(container, target, data);
}

// Adjoining sections become one node: <![CDATA[a]]]]><![CDATA[>b]]> yields the pieces "a]]" and
// ">b", joined to "a]]>b".
CData* CData::Parse(Parser& parser, NodeContainer& container) {
    if (!parser.ParseString("<![CDATA[")) return nullptr;
    std::string text;
    // A section that directly follows another continues it: that is how "]]>" is carried inside CDATA data.
    do {
        Bookmark mark(parser);
        // A failed match puts the cursor back, so the search moves on by one character at a time
        // and finds the end even after extra brackets.
        while (!parser.ParseString("]]>")) {
            // Every byte is data, NUL included; only the end of the input is an error.
            parser.NextChar();
            if (parser.AtEnd()) parser.SyntaxError(PE_UNEXPECTED_END);
        }
        std::string piece;
        mark.GetSubString(piece, 3);
        text += piece;
    } while (parser.ParseString("<![CDATA["));
    return new CData(container, text);
}

Node* Reference::Parse(Parser& parser, NodeContainer& container) {
    if (parser.NextChar() != '&') {
        parser.PreviousChar();
        return nullptr;
    }
    parser.PreviousChar();
    // Character references are tried first because they also begin with "&"; EntityRef::Parse
    // would throw at the "#", which cannot be left for a later try.
    if (Node* reference = CharRef::Parse(parser, container)) return reference;
    return EntityRef::Parse(parser, container);
}

// "&#65;" and "&#x41;" both give 65. Only a lower-case x marks a hexadecimal number; after "&#X" a
// decimal digit is expected and the parse fails.
CharRef* CharRef::Parse(Parser& parser, NodeContainer& container) {
    if (!parser.ParseString("&#")) return nullptr;
    int number = 0;
    if (parser.NextChar() == 'x') {
        if (!parser.ParseHexNumber(number)) parser.SyntaxError(PE_HEX_DIGIT_EXPECTED);
    } else {
        // Gives back the character that was not an "x", as it should be the first decimal digit.
        parser.PreviousChar();
        if (!parser.ParseNumber(number)) parser.SyntaxError(PE_DIGIT_EXPECTED);
    }
    if (!parser.ParseChar(';')) parser.SyntaxError(PE_BAD_REFERENCE);
    // The reference stands for one byte, the low 8 bits of its number.
    unsigned char byte = static_cast<unsigned char>(number & 0xFF);
    // The check is on the reduced byte, the one the node will hold: "&#321;" is tested as 65.
    if (!IsCharDataByte(static_cast<char>(byte))) parser.SyntaxError(PE_INVALID_CHAR);
    return new CharRef(container, number);
}

EntityRef* EntityRef::Parse(Parser& parser, NodeContainer& container) {
    if (parser.NextChar() != '&') {
        parser.PreviousChar();
        return nullptr;
    }
    std::string name;
    if (!parser.ParseName(name) || !parser.ParseChar(';')) parser.SyntaxError(PE_BAD_REFERENCE);
    std::unique_ptr<EntityRef> reference(new EntityRef(container, name));
    // The constructor accepts unknown names silently, so the mapping is asked for again to get an
    // answer. When the error is thrown, the unique_ptr frees the node.
    if (!reference->MapReferenceName()) parser.SyntaxError(PE_UNKNOWN_ENTITY);
    return reference.release();
}

}  // namespace xml
