/*
 * Converts text between narrow and wide form, keeping the length.
 */
#include "liball/std/multibyte_qv.h"

#include <cstdlib>

gtstring<wchar_t> qv_widen_multibyte(const std::string& narrow) {
    std::wstring w(narrow.size(), L' ');
    if (!narrow.empty()) {
        const size_t n = std::mbstowcs(w.data(), narrow.c_str(), narrow.size());
        // If two bytes form one character, n is 1: w[1] becomes a terminator and the size stays 2.
        if (n != static_cast<size_t>(-1) && n < narrow.size()) w[n] = L'\0';
    }
    return gtstring<wchar_t>(std::move(w));
}

std::string qv_narrow_low_byte(const std::wstring& wide) {
    std::string s(wide.size(), '\0');
    for (size_t i = 0; i < wide.size(); ++i) s[i] = static_cast<char>(static_cast<unsigned long>(wide[i]) & 0xFF);
    return s;
}
