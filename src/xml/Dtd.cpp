// The document type declaration: checked for syntax, then dropped. Nothing declared takes effect and no
// external identifier is ever opened.
#include <cstring>
#include <memory>

#include "src/xml/Reader.h"

namespace xml {

namespace {

// Returns true even when no space was there, so that optional spaces can stand inside a chain of
// && conditions.
bool ParseOptionalSpaces(Parser& p) {
    p.ParseSpaces();
    return true;
}

// SyntaxError has to leave by an exception: callers carry on after Fail as if the failed condition
// had held.
[[noreturn]] void Fail(Parser& p, PARSER_ERROR code) { p.SyntaxError(code); }

// Consumes one of "?", "*", "+" when it stands at the cursor.
void ParseOccurrence(Parser& p) {
    char c = p.NextChar();
    if (c != '?' && c != '*' && c != '+') p.PreviousChar();
}

bool IsPubidChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // strchr also finds the closing zero of its string, so a zero byte is ruled out first.
    return c == ' ' || c == '\n' || (c != 0 && std::strchr("-'()+,./:=?;!*#$_%@", c) != nullptr);
}

// A quoted literal of the bytes `allowed` accepts; the closing quote is the opening one.
bool ParseLiteral(Parser& p, bool (*allowed)(char), PARSER_ERROR badByte) {
    char quote = p.NextChar();
    if (quote != '"' && quote != '\'') {
        p.PreviousChar();
        return false;
    }
    for (;;) {
        char c = p.NextChar();
        // The closing quote is tested before `allowed`, because a quote may itself be an allowed
        // byte. A public identifier in double quotes can therefore contain an apostrophe, while
        // one in single quotes ends at it.
        if (c == quote) return true;
        if (c == 0) Fail(p, PE_UNEXPECTED_END);
        if (!allowed(c)) Fail(p, badByte);
    }
}

// "(", then tokens separated by "|", then ")"; every failure after the "(" is `code`.
void ParseBarList(Parser& p, bool (Parser::*token)(std::string&), PARSER_ERROR code) {
    // For "(a | b)" the first token is read before the loop, and each turn then needs a bar before
    // another token. The value is only a place for the token functions to write to.
    std::string value;
    if (!p.ParseChar('(')) Fail(p, code);
    p.ParseSpaces();
    if (!(p.*token)(value)) Fail(p, code);
    for (;;) {
        p.ParseSpaces();
        if (!p.ParseChar('|')) break;
        p.ParseSpaces();
        if (!(p.*token)(value)) Fail(p, code);
    }
    if (!p.ParseChar(')')) Fail(p, code);
}

}  // namespace

// False means the keyword is not at the cursor, so the caller can try something else. Once it has
// matched, the declaration is either read to its ">" or ends in an exception; the other
// declaration parsers keep the same contract.
bool Dtd::ParseDoctypedecl(Parser& p) {
    if (!p.ParseString("<!DOCTYPE")) return false;
    std::string name;
    if (!p.ParseSpaces() || !p.ParseName(name)) Fail(p, PE_BAD_DOCTYPE);
    p.ParseSpaces();
    if (ParseExternalID(p)) p.ParseSpaces();
    if (p.NextChar() == '[') {
        for (;;) {
            if (p.NextChar() == ']') break;
            p.PreviousChar();
            // Each turn has to consume something, spaces included. What none of the alternatives
            // takes, the end of the input among them, is an error, so the loop cannot spin in
            // place.
            if (p.ParseSpaces() || ParseElementDecl(p) || ParseAttlistDecl(p) || ParseEntityDecl(p) ||
                ParseNotationDecl(p) || ParsePEReference(p))
                continue;
            Fail(p, PE_BAD_DOCTYPE);
        }
        p.ParseSpaces();
    } else {
        p.PreviousChar();
    }
    if (p.NextChar() != '>') Fail(p, PE_BAD_DOCTYPE);
    return true;
}

bool Dtd::ParseExternalID(Parser& p) {
    if (p.ParseString("SYSTEM")) {
        // The literal parsers return false only when no opening quote is found; a bad byte or a
        // missing closing quote has already thrown its own code by then.
        if (!p.ParseSpaces() || !ParseSystemLiteral(p)) Fail(p, PE_BAD_EXTERNALID);
        return true;
    }
    if (p.ParseString("PUBLIC")) {
        if (!p.ParseSpaces() || !ParsePubidLiteral(p) || !p.ParseSpaces() || !ParseSystemLiteral(p))
            Fail(p, PE_BAD_EXTERNALID);
        return true;
    }
    return false;
}

bool Dtd::ParsePublicID(Parser& p) {
    if (!p.ParseString("PUBLIC")) return false;
    if (!p.ParseSpaces() || !ParsePubidLiteral(p)) Fail(p, PE_BAD_PUBLICID);
    return true;
}

bool Dtd::ParseSystemLiteral(Parser& p) { return ParseLiteral(p, IsCharDataByte, PE_INVALID_CHAR); }

bool Dtd::ParsePubidLiteral(Parser& p) { return ParseLiteral(p, IsPubidChar, PE_BAD_PUBID_CHAR); }

bool Dtd::ParsePEReference(Parser& p) {
    // One character is read and put back when it does not fit, leaving the cursor where the next
    // alternative expects it.
    if (p.NextChar() != '%') {
        p.PreviousChar();
        return false;
    }
    std::string name;
    if (!p.ParseName(name) || !p.ParseChar(';')) Fail(p, PE_BAD_PEREFERENCE);
    return true;
}

bool Dtd::ParseMarkupdecl(Parser& p) {
    return ParseElementDecl(p) || ParseAttlistDecl(p) || ParseEntityDecl(p) || ParseNotationDecl(p);
}

bool Dtd::ParseElementDecl(Parser& p) {
    if (!p.ParseString("<!ELEMENT")) return false;
    std::string name;
    // PE_BAD_ELEMENTDECL covers only the conditions that return false here; an error inside the
    // content model leaves with a more specific code.
    if (!p.ParseSpaces() || !p.ParseName(name) || !p.ParseSpaces() || !ParseContentspec(p) || !ParseOptionalSpaces(p) ||
        p.NextChar() != '>')
        Fail(p, PE_BAD_ELEMENTDECL);
    return true;
}

bool Dtd::ParseContentspec(Parser& p) {
    // Mixed content and child lists both open with "(", so ParseMixed goes first and rewinds when
    // #PCDATA does not follow.
    return p.ParseString("EMPTY") || p.ParseString("ANY") || ParseMixed(p) || ParseChildren(p);
}

bool Dtd::ParseMixed(Parser& p) {
    Bookmark start(p);
    if (!p.ParseChar('(')) return false;
    p.ParseSpaces();
    if (!p.ParseString("#PCDATA")) {
        start.Restore();
        return false;
    }
    p.ParseSpaces();
    if (p.ParseChar(')')) {
        // The star is optional here: "(#PCDATA)" and "(#PCDATA)*" are both accepted.
        p.ParseChar('*');
        return true;
    }
    // Names after #PCDATA need the closing ")*".
    for (;;) {
        std::string name;
        if (p.NextChar() != '|') Fail(p, PE_BAD_MIXED_OR_CHOICE);
        p.ParseSpaces();
        if (!p.ParseName(name)) Fail(p, PE_BAD_MIXED_OR_CHOICE);
        p.ParseSpaces();
        // The two characters are matched together. In "(#PCDATA | b)" the lone ")" is left for the
        // next turn, which wants a bar and fails.
        if (p.ParseString(")*")) return true;
    }
}

bool Dtd::ParseChildren(Parser& p) {
    bool unused = false;
    if (!ParseChoiceSeq(p, unused)) return false;
    ParseOccurrence(p);
    return true;
}

// Reads a parenthesised list whose members may be lists themselves. False is returned only when no
// "(" is at the cursor; after it, errors throw. The bool argument is ignored.
bool Dtd::ParseChoiceSeq(Parser& p, bool&) {
    if (p.NextChar() != '(') {
        p.PreviousChar();
        return false;
    }
    Parser::Level level(p);  // lists nest through ParseCp
    p.ParseSpaces();
    if (!ParseCp(p)) Fail(p, PE_CP_EXPECTED);
    p.ParseSpaces();
    char c = p.NextChar();
    if (c == ')') return true;
    if (c == 0) Fail(p, PE_UNEXPECTED_END);
    // The first separator binds the whole list: "(a,b,c)" passes, "(a,b|c)" fails at the bar with
    // PE_BAD_SEQ, and "(a|b,c)" at the comma with PE_BAD_MIXED_OR_CHOICE. A list of one member has
    // returned before this point.
    const char separator = c;  // "|" makes a choice; any other character a sequence kept to that character
    for (;;) {
        p.ParseSpaces();
        if (!ParseCp(p)) Fail(p, PE_CP_EXPECTED);
        p.ParseSpaces();
        c = p.NextChar();
        if (c == ')') return true;
        if (c == 0) Fail(p, PE_UNEXPECTED_END);
        if (c != separator) Fail(p, separator == '|' ? PE_BAD_MIXED_OR_CHOICE : PE_BAD_SEQ);
    }
}

// A particle is a name or a nested list, each with an optional occurrence mark, as in "b+" or
// "(c|d)?". The call back into ParseChoiceSeq closes the recursion.
bool Dtd::ParseCp(Parser& p) {
    std::string name;
    bool unused = false;
    if (!p.ParseName(name) && !ParseChoiceSeq(p, unused)) return false;
    ParseOccurrence(p);
    return true;
}

bool Dtd::ParseAttlistDecl(Parser& p) {
    if (!p.ParseString("<!ATTLIST")) return false;
    std::string name;
    if (!p.ParseSpaces() || !p.ParseName(name)) Fail(p, PE_BAD_ATTLISTDECL);
    // Stops at the first text that is not an attribute definition, so an element name with no
    // attributes at all is accepted.
    while (ParseAttDef(p)) {
    }
    p.ParseSpaces();
    if (p.NextChar() != '>') Fail(p, PE_BAD_ATTLISTDECL);
    return true;
}

bool Dtd::ParseAttDef(Parser& p) {
    Bookmark start(p);
    std::string name;
    if (!p.ParseSpaces() || !p.ParseName(name)) {
        // The spaces just read may be those before the closing ">", as in "<!ATTLIST a >". They
        // are given back, and ParseAttlistDecl skips them itself.
        start.Restore();
        return false;
    }
    // With a name read, this is definitely a definition, so what follows must be complete and
    // there is no going back.
    if (!p.ParseSpaces() || !ParseAttType(p) || !p.ParseSpaces() || !ParseDefaultDecl(p)) Fail(p, PE_BAD_ATTDEF);
    return true;
}

bool Dtd::ParseAttType(Parser& p) {
    // Longer keywords first: a keyword matches as a prefix.
    for (const char* keyword : {"CDATA", "IDREFS", "IDREF", "ID", "ENTITIES", "ENTITY", "NMTOKENS", "NMTOKEN"})
        if (p.ParseString(keyword)) return true;
    return ParseNotationType(p) || ParseEnumeration(p);
}

bool Dtd::ParseNotationType(Parser& p) {
    if (!p.ParseString("NOTATION")) return false;
    if (!p.ParseSpaces()) Fail(p, PE_BAD_NOTATIONTYPE);
    ParseBarList(p, &Parser::ParseName, PE_BAD_NOTATIONTYPE);
    return true;
}

bool Dtd::ParseEnumeration(Parser& p) {
    if (p.NextChar() != '(') {
        p.PreviousChar();
        return false;
    }
    // ParseBarList reads the "(" itself, so it is put back even though it was found.
    p.PreviousChar();
    ParseBarList(p, &Parser::ParseNmtoken, PE_BAD_ENUMERATION);
    return true;
}

bool Dtd::ParseDefaultDecl(Parser& p) {
    if (p.ParseString("#REQUIRED") || p.ParseString("#IMPLIED")) return true;
    // After #FIXED and its space, control falls through to the value, which is also where a plain
    // default without a keyword arrives.
    if (p.ParseString("#FIXED") && !p.ParseSpaces()) Fail(p, PE_FIXED_NEEDS_SPACE);
    // The default value is read for its syntax and dropped.
    Attribute value(Element::null, "");
    return value.ParseAttValue(p);
}

bool Dtd::ParseEntityDecl(Parser& p) {
    if (!p.ParseString("<!ENTITY")) return false;
    if (!p.ParseSpaces()) Fail(p, PE_BAD_ENTITYDECL);
    std::string name;
    // The percent sign marks a parameter entity, as in "<!ENTITY % n 'v'>". Such an entity takes a
    // value or an external identifier but no NDATA part, hence the separate branch.
    if (p.ParseChar('%')) {
        if (!p.ParseSpaces() || !p.ParseName(name) || !p.ParseSpaces() || !ParsePEDef(p)) Fail(p, PE_BAD_ENTITYDECL);
    } else {
        if (!p.ParseName(name) || !p.ParseSpaces() || !ParseEntityDef(p)) Fail(p, PE_BAD_ENTITYDECL);
    }
    p.ParseSpaces();
    if (p.NextChar() != '>') Fail(p, PE_BAD_ENTITYDECL);
    return true;
}

bool Dtd::ParsePEDef(Parser& p) { return ParseEntityValue(p) || ParseExternalID(p); }

bool Dtd::ParseEntityDef(Parser& p) {
    if (ParseEntityValue(p)) return true;
    if (!ParseExternalID(p)) return false;
    // The result is ignored because NDATA is optional; it is looked for only after an external
    // identifier, not after a quoted value.
    ParseNDataDecl(p);
    return true;
}

bool Dtd::ParseEntityValue(Parser& p) {
    char quote = p.NextChar();
    if (quote != '"' && quote != '\'') {
        p.PreviousChar();
        return false;
    }
    for (;;) {
        char c = p.NextChar();
        // Only the opening quote ends the value, so the other kind can appear inside it.
        if (c == quote) return true;
        if (c == '%') {
            // Put back so that ParsePEReference sees the whole reference. A percent sign that does
            // not start a complete "%name;" throws there, so it cannot stand alone in a value.
            p.PreviousChar();
            ParsePEReference(p);
        } else if (c == '&') {
            p.PreviousChar();
            // Checked like a reference in content (codes 2, 6 to 9), then dropped.
            std::unique_ptr<Node> reference(Reference::Parse(p, Element::null));
        } else if (c == 0) {
            Fail(p, PE_UNEXPECTED_END);
        } else if (!IsCharDataByte(c)) {
            Fail(p, PE_INVALID_CHAR);
        }
    }
}

bool Dtd::ParseNDataDecl(Parser& p) {
    Bookmark start(p);
    // Taken before the spaces, so that a faulty NDATA part is reported where it begins rather than
    // where parsing stopped.
    int line = p.GetLine(), column = p.GetColumn();
    if (!p.ParseSpaces() || !p.ParseString("NDATA")) {
        // The spaces may belong to the end of the declaration and are given back.
        start.Restore();
        return false;
    }
    std::string name;
    if (!p.ParseSpaces() || !p.ParseName(name)) throw ParsingException(PE_BAD_NDATADECL, line, column);
    return true;
}

bool Dtd::ParseNotationDecl(Parser& p) {
    if (!p.ParseString("<!NOTATION")) return false;
    std::string name;
    if (!p.ParseSpaces() || !p.ParseName(name) || !p.ParseSpaces()) Fail(p, PE_BAD_NOTATIONDECL);
    if (p.ParseString("SYSTEM")) {
        if (!p.ParseSpaces() || !ParseSystemLiteral(p)) Fail(p, PE_BAD_EXTERNALID);
    } else if (p.ParseString("PUBLIC")) {
        if (!p.ParseSpaces() || !ParsePubidLiteral(p)) Fail(p, PE_BAD_EXTERNALID);
        // A notation may have a public identifier alone. If no quoted system literal follows, the
        // cursor returns to just behind the public one; a literal that opens but is malformed
        // still throws.
        Bookmark afterPublic(p);
        if (!p.ParseSpaces() || !ParseSystemLiteral(p)) afterPublic.Restore();
    } else {
        Fail(p, PE_BAD_NOTATIONDECL);
    }
    p.ParseSpaces();
    if (p.NextChar() != '>') Fail(p, PE_BAD_NOTATIONDECL);
    return true;
}

}  // namespace xml
