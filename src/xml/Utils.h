#pragma once
// White-space handling shared by the document model and the writer.
#include <string>

namespace xml {

// Space, tab, line feed and carriage return: the only white space the library knows.
inline bool IsWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A null name is refused as a std::string built from null would be, instead of being undefined.
void RequireName(const char* name);

void TrimSpaces(std::string& text);
void NormalizeWhiteSpaces(std::string& text);
void Normalize(std::string& text);

}  // namespace xml
