/*
 * Declares a recursive-descent parser with one method per grammar construct. The Parser passed to
 * each call holds the cursor, so nothing is kept here between calls. ParseDoctypedecl is the entry
 * point and reaches the others as the input demands.
 */
#pragma once
// Syntax-only reader of a document type declaration: everything declared is checked and dropped.

namespace xml {

class Document;
class Parser;

class Dtd {
public:
    // Document's constructor passes *this while still being built, so the reference may be bound
    // here but not used.
    explicit Dtd(Document& document) : m_rDocument(document) {}

    bool ParseDoctypedecl(Parser& parser);
    bool ParseExternalID(Parser& parser);
    bool ParsePublicID(Parser& parser);
    bool ParseSystemLiteral(Parser& parser);
    bool ParsePubidLiteral(Parser& parser);
    bool ParsePEReference(Parser& parser);
    bool ParseMarkupdecl(Parser& parser);
    bool ParseElementDecl(Parser& parser);
    bool ParseContentspec(Parser& parser);
    bool ParseMixed(Parser& parser);
    bool ParseChildren(Parser& parser);
    bool ParseChoiceSeq(Parser& parser, bool& unused);
    bool ParseCp(Parser& parser);
    bool ParseAttlistDecl(Parser& parser);
    bool ParseAttDef(Parser& parser);
    bool ParseAttType(Parser& parser);
    bool ParseNotationType(Parser& parser);
    bool ParseEnumeration(Parser& parser);
    bool ParseDefaultDecl(Parser& parser);
    bool ParseEntityDecl(Parser& parser);
    bool ParsePEDef(Parser& parser);
    bool ParseEntityDef(Parser& parser);
    bool ParseEntityValue(Parser& parser);
    bool ParseNDataDecl(Parser& parser);
    bool ParseNotationDecl(Parser& parser);

private:
    [[maybe_unused]] Document& m_rDocument;
};

}  // namespace xml
