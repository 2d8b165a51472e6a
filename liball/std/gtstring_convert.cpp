/*
 * Stateless helpers that turn bytes into wide text and back and print numbers, for the string
 * class to build on.
 */
#include "liball/std/gtstring_convert.h"

#include <cstdio>
#include <cstdlib>

namespace gtstring_convert {

std::wstring multibyte(const char* s, size_t n) {
    // A character takes at least one byte, so n places are enough.
    std::wstring w(n, L' ');
    if (n) mbstowcs(w.data(), s, n);
    return w;
}

std::string low_bytes(const wchar_t* s, size_t n) {
    std::string r(n, '\0');
    for (size_t i = 0; i < n; ++i) r[i] = static_cast<char>(static_cast<unsigned char>(s[i] & 0xFF));
    return r;
}

std::string bytes_text(const std::vector<unsigned char>& v) {
    std::string r(v.begin(), v.end());
    // The added null counts in the size: bytes 65, 66 give three characters, while an empty vector
    // stays empty.
    if (!v.empty() && v.back() != 0) r.push_back('\0');
    return r;
}

std::string fixed_text(long double v, int digits) {
    char buf[128];
    int n = snprintf(buf, sizeof buf, "%.*Lf", digits, v);
    if (n < 0) return {};
    // n leaves out the closing null, so 127 still fits and 128 takes the second pass.
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
    std::string r(n, '\0');  // huge magnitudes: every integer digit is written out
    snprintf(r.data(), r.size() + 1, "%.*Lf", digits, v);
    return r;
}

}  // namespace gtstring_convert
