/*
 * Turns printf-style arguments into a string. The narrow form learns the exact length from its
 * first pass; the wide form tries growing sizes, since vswprintf reports no needed length. Both
 * write `out` only after a pass has succeeded.
 */
#include "liball/std/log_format.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "liball/std/gtstring.h"

namespace log_format {

namespace {
constexpr size_t wide_format_limit = size_t(1) << 20;  // a wide result never legitimately gets this long
}  // namespace

bool narrow(std::string& out, const char* format, va_list ap) {
    if (!format) return false;
    // Most lines fit the stack buffer: one formatting pass and no allocation beyond the result.
    char small[512];
    // One pass uses up a va_list, so the first works on a copy and leaves `ap` fresh for the
    // second.
    va_list first;
    va_copy(first, ap);
    const int n = vsnprintf(small, sizeof small, format, first);
    va_end(first);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
        return true;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    vsnprintf(buf.data(), buf.size(), format, ap);
    out.assign(buf.data(), static_cast<size_t>(n));
    return true;
}

bool wide(std::wstring& out, const wchar_t* format, va_list ap) {
    if (!format) return false;
    // A text of exactly 256 characters needs the 512 pass, because the terminator takes a place
    // too.
    for (size_t size = 256; size <= wide_format_limit; size *= 2) {
        std::vector<wchar_t> buf(size);
        va_list attempt;
        va_copy(attempt, ap);
        const int n = vswprintf(buf.data(), size, format, attempt);
        va_end(attempt);
        if (n >= 0 && static_cast<size_t>(n) < size) {
            out.assign(buf.data(), static_cast<size_t>(n));
            return true;
        }
    }
    return false;
}

std::wstring widen(const char* s) { return s ? gtstring<char>(s).to_w() : std::wstring(); }

}  // namespace log_format
