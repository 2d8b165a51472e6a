/*
 * Checks narrow text for pure ASCII or well-formed UTF-8 and copies it unchanged for the wire. The
 * UTF-8 check takes the sequence length from the lead byte, gathers the code point from the
 * following bytes and tests its range last.
 */
#include "liball/std/text_cp.h"

namespace text_cp {

bool is_ascii(const std::string& text) {
    for (unsigned char c : text)
        if (c & 0x80) return false;
    return true;
}

bool is_utf8(const std::string& text) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        char32_t cp;
        // C0 and C1 are left out because they could only begin overlong forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            len = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            len = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            len = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, so it is refused as overlong; F4 90 80 80 gives
        // 0x110000, above the last code point.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string to_wire(const std::string& text) { return text; }
std::string from_wire(const std::string& text) { return text; }
std::string legacy_ansi(const std::string& text) { return text; }

}  // namespace text_cp
