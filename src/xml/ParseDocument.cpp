// Reading a document: prolog, XML declaration, root element and what follows it.
#include <memory>

#include "src/xml/Reader.h"

namespace xml {

// The document stays in the unique_ptr until the whole text is read, so a syntax error in any step
// frees the partly built tree.
Document* Document::Parse(Parser& parser, const char* rootName) {
    std::unique_ptr<Document> document(new Document(rootName, DEFAULT_BUFFER_SIZE));
    document->ParseProlog(parser);
    document->ParseRootElement(parser);
    document->ParseMiscs(parser);
    // Only the end of the input or a NUL byte may follow; a NUL ends the text (padding of encrypted files).
    if (parser.NextChar() != 0) parser.SyntaxError(PE_CONTENT_AFTER_ROOT);
    return document.release();
}

// The XML declaration is tried before spaces are skipped, so it must be the very first thing in
// the text. After a leading blank, "<?xml" reaches Pi::Parse instead, which refuses the target as
// reserved.
void Document::ParseProlog(Parser& parser) {
    ParseXMLDecl(parser);
    ParseMiscs(parser);
    if (m_dtd.ParseDoctypedecl(parser)) ParseMiscs(parser);
}

// Comments and processing instructions become children of the document, while white space is
// skipped and not kept. True means that something was consumed, which is what lets the loop in
// ParseMiscs end.
bool Document::ParseMisc(Parser& parser) {
    Node* node = Comment::Parse(parser, *this);
    if (!node) node = Pi::Parse(parser, *this);
    if (node) {
        std::unique_ptr<Node> owned(node);
        Add(node);
        owned.release();
        return true;
    }
    return parser.ParseSpaces();
}

void Document::ParseMiscs(Parser& parser) {
    while (ParseMisc(parser)) {
    }
}

// The declaration is optional, but once begun it needs a version. Encoding and standalone may be
// missing, yet must come in this order, because each is tried just once.
void Document::ParseXMLDecl(Parser& parser) {
    if (!parser.ParseString("<?xml")) return;
    if (!ParseVersionInfo(parser, m_strVersion)) parser.SyntaxError(PE_BAD_VERSION);
    ParseEncodingDecl(parser, m_strEncoding);
    ParseSDDecl(parser, m_bStandalone);
    parser.ParseSpaces();
    if (!parser.ParseString("?>")) parser.SyntaxError(PE_XMLDECL_NOT_CLOSED);
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An opening quote; 0 (with the character given back) when there is none.
char OpenQuote(Parser& parser) {
    char quote = parser.NextChar();
    if (quote == '"' || quote == '\'') return quote;
    parser.PreviousChar();
    return 0;
}

}  // namespace

// False means only that no version was given; once the name is there, a bad value throws. The
// closing quote must be the same character as the opening one.
bool Document::ParseVersionInfo(Parser& parser, std::string& version) {
    if (!parser.ParseDeclBegining("version")) return false;
    char quote = OpenQuote(parser);
    if (!quote || !ParseVersionNum(parser, version) || parser.NextChar() != quote) parser.SyntaxError(PE_BAD_VERSION);
    return true;
}

// Reads as far as the permitted characters go. `version` is assigned only if there was at least
// one.
bool Document::ParseVersionNum(Parser& parser, std::string& version) {
    std::string text;
    char c;
    while (IsAsciiLetter(c = parser.NextChar()) || IsDigit(c) || c == '_' || c == '.' || c == ':' || c == '-')
        text += c;
    // The character that ended the run goes back, so that the caller can compare it with the
    // opening quote.
    parser.PreviousChar();
    if (text.empty()) return false;
    version = text;
    return true;
}

// The results are not checked by ParseXMLDecl, because a missing encoding is allowed and a faulty
// one does not return.
bool Document::ParseEncodingDecl(Parser& parser, std::string& encoding) {
    if (!parser.ParseDeclBegining("encoding")) return false;
    char quote = OpenQuote(parser);
    if (!quote) parser.SyntaxError(PE_ENCODING_QUOTE);
    if (!ParseEncName(parser, encoding) || parser.NextChar() != quote) parser.SyntaxError(PE_BAD_ENCODING);
    return true;
}

// The first character must be a letter: "ISO-8859-1" passes, "8859-1" is refused with its first
// character given back.
bool Document::ParseEncName(Parser& parser, std::string& encoding) {
    char c = parser.NextChar();
    if (!IsAsciiLetter(c)) {
        parser.PreviousChar();
        return false;
    }
    std::string text(1, c);
    while (IsAsciiLetter(c = parser.NextChar()) || IsDigit(c) || c == '.' || c == '_' || c == '-') text += c;
    parser.PreviousChar();
    encoding = text;
    return true;
}

// Accepts exactly "yes" or "no" in lower case. `standalone` is written after the closing quote has
// matched; "yesno" fails at that check.
bool Document::ParseSDDecl(Parser& parser, bool& standalone) {
    if (!parser.ParseDeclBegining("standalone")) return false;
    char quote = OpenQuote(parser);
    if (!quote) parser.SyntaxError(PE_STANDALONE_QUOTE);
    bool value;
    if (parser.ParseString("yes")) value = true;
    else if (parser.ParseString("no")) value = false;
    else parser.SyntaxError(PE_BAD_STANDALONE);
    if (parser.NextChar() != quote) parser.SyntaxError(PE_BAD_STANDALONE);
    standalone = value;
    return true;
}

// An empty root such as <a/> has no content or end tag to read. The document owns the root as one
// of its children, and m_pRoot is a second, non-owning pointer to it.
void Document::ParseRootElement(Parser& parser) {
    bool empty = false;
    std::unique_ptr<Element> root(Element::ParseTagBegining(parser, empty, *this));
    if (!root) parser.SyntaxError(PE_NO_ROOT);
    if (!empty) root->ParseContentETag(parser);
    Add(root.get());
    m_pRoot = root.release();
    // Only the root is entered in the index; the elements below it are not.
    if (parser.IndexUIDs()) m_mapUID[m_pRoot->m_uid] = m_pRoot;
}

}  // namespace xml
