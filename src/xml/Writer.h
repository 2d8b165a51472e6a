#pragma once
// Turning a document tree back into XML text, and small hexadecimal text helpers.
#include <string>

namespace xml {

class GenerateContext {
public:
    GenerateContext(std::string& output, const char* indentation, unsigned int flags);
    GenerateContext(const GenerateContext&) = default;
    GenerateContext& operator=(const GenerateContext& other);

    GenerateContext& operator+=(char c);
    GenerateContext& operator+=(const char* text);
    GenerateContext& operator+=(const std::string& text);
    void GenerateIndentation();
    void GenerateNewLine();
    void GenerateStartTagIndentation();
    void EndTag();
    void GenerateEndTagIndentation();
    bool MustPreserve() const { return (m_uFlags & 1u) != 0; }
    // A copy in the preserve mode that writes on from here into the same output; Resume takes its
    // position back once it is done.
    GenerateContext Verbatim() const;
    void Resume(const GenerateContext& verbatim);
    // Index of the last character written (-1 before the first).
    int GetPosition() const { return m_nPos; }

private:
    void Put(char c);

    unsigned int m_uFlags;
    const char* m_pszIndentation;
    std::string m_strIndentation;
    std::string& m_rOutput;
    int m_nDepth;
    bool m_bClosed;
    bool m_bNewLine;
    int m_nPos;
};

extern const char s_cDigits[17];

int Int2Chars(int value, char* buffer, int length);
void Char2Hex(unsigned char c, char* out);
void Hex2Char(const char* text, unsigned char& out);
void CharStr2HexStr(const unsigned char* data, char* out, int length);
void HexStr2CharStr(const char* text, unsigned char* out, int length);
unsigned int NextModuloN(unsigned int value, unsigned int n);

}  // namespace xml
