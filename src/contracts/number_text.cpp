/*
 * Turns doubles into text in two passes: snprintf first measures without a buffer, then writes
 * into a string of that length. quantity_text trims such a text.
 */
#include "src/contracts/number_text.h"

#include <cstdio>

std::string format_number(const char* format, double value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::snprintf(nullptr, 0, format, value);
    if (n <= 0) return {};
    // The extra byte takes the terminating null that snprintf writes; the resize below drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, value);
#pragma GCC diagnostic pop
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string quantity_text(double size) {
    std::string s = format_number("%.4f", size);
    // Without a point the zeros are significant, so only texts with one are trimmed: "100.0000"
    // becomes "100".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}
