/*
 * Formats, trims and recases text, and carries cipher text in and out of the document:
 * StoredCipher encodes the bytes for storing, and CipherOfStored turns a stored value back into
 * bytes.
 */
#include "src/xml/text_helpers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "liball/std/log_format.h"

namespace xml_text {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out;
    log_format::narrow(out, format, args);
    va_end(args);
    return out;
}

std::string UpToZero(const std::string& text) { return std::string(text.c_str()); }

std::string Trim(const std::string& text, const char* set) {
    size_t first = text.find_first_not_of(set);
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(set);
    return text.substr(first, last - first + 1);
}

std::string ApplyCase(std::string text, int letterCase) {
    for (char& c : text) {
        // The cast to unsigned char matters: toupper and tolower are undefined for negative
        // values, which a plain char can hold.
        if (letterCase == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (letterCase == -1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string StoredCipher(const xml_string& cipher, int length) {
    if (length <= 0 || cipher.size() != static_cast<size_t>(length)) return UpToZero(cipher.str());
    std::string out;
    return xml_string::base64_encode(out, cipher.str());
}

xml_string CipherOfStored(const std::string& stored) {
    // Strict: only the alphabet, whole groups of four, "=" only at the end, and whole cipher blocks.
    const size_t n = stored.size();
    bool base64 = n > 0 && n % 4 == 0;
    for (size_t i = 0; base64 && i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(stored[i]);
        // Padding may stand only in the last two places, and in the last but one only with another
        // after it: "ab==" and "abc=" pass, "ab=c" does not.
        const bool padding = c == '=' && i + 2 >= n && (i + 1 == n || stored[n - 1] == '=');
        base64 = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                 padding;
    }
    if (!base64) return xml_string(stored);
    std::string bytes;
    xml_string::base64_decode(bytes, stored);
    // One 16-byte block is 24 characters of Base64. A decoded length such as 12 is no whole block,
    // so the value is returned as it was stored.
    if (bytes.empty() || bytes.size() % 16 != 0) return xml_string(stored);
    return xml_string(std::move(bytes));
}

}  // namespace xml_text
