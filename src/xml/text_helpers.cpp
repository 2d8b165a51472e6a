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
        if (letterCase == 1) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (letterCase == -1) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace xml_text
