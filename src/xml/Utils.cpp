/*
 * Trims and collapses white space in place, and turns a null name into an exception.
 */
#include "src/xml/Utils.h"

#include <stdexcept>

namespace xml {

void RequireName(const char* name) {
    if (!name) throw std::logic_error("basic_string: construction from null is not valid");
}

void TrimSpaces(std::string& text) {
    size_t first = 0;
    while (first < text.size() && IsWhiteSpace(text[first])) ++first;
    // Text made only of white space is empty from here on, and the second half changes nothing.
    text.erase(0, first);
    size_t end = text.size();
    while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
    text.erase(end);
}

void NormalizeWhiteSpaces(std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // A whole run becomes one space, also at the ends: "a\t\n b" gives "a b".
        if (IsWhiteSpace(text[i])) {
            while (i < text.size() && IsWhiteSpace(text[i])) ++i;
            out += ' ';
        } else {
            out += text[i++];
        }
    }
    text.swap(out);
}

void Normalize(std::string& text) {
    NormalizeWhiteSpaces(text);
    TrimSpaces(text);
}

}  // namespace xml
