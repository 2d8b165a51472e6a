/*
 * Escapes control characters byte by byte.
 */
#include "liball/std/one_line.h"

namespace qvstr {

std::string one_line(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string safe;
    safe.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            safe += static_cast<char>(c);
        } else if (c == '\n') {
            safe += "\\n";
        } else if (c == '\r') {
            safe += "\\r";
        } else if (c == '\t') {
            safe += "\\t";
        } else {
            safe += "\\x";
            // High digit first: 0x1b gives 1 and b, written as \x1b.
            safe += hex[c >> 4];
            safe += hex[c & 15];
        }
    }
    return safe;
}

}  // namespace qvstr
