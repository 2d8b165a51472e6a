/*
 * Turns a printf-style call into one finished text, writes it to a log and passes it to the live
 * view when the level is below 3 or the caller asks. printa_v only opens the argument list for
 * vprinta; printw_v is the wide counterpart and does the same steps itself. The log may be null:
 * the text is then still formatted, shown if due, and returned.
 */
#include "src/core/zorbex_log.h"

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <vector>

#include "liball/std/log_format.h"
#include "liball/std/log_qv.h"
#include "src/core/core_events.h"

namespace zorbex_log {

namespace {

// Formats read "%I64d" for a signed 64-bit number; the C library knows it as "%lld".
template <typename C>
std::basic_string<C> portable_format(const C* format) {
    // Works on a copy: "%-8I64d" is scanned past "-8", its "I6" becomes "ll" and the "4" is
    // erased, which gives "%-8lld".
    std::basic_string<C> f(format);
    auto in = [](C c, const char* set) {
        for (; *set; ++set)
            if (C(*set) == c) return true;
        return false;
    };
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != C('%')) continue;
        size_t j = i + 1;
        // Both percent signs are passed over together, so the text "%%I64d" keeps its letters.
        if (j < f.size() && f[j] == C('%')) {
            i = j;
            continue;
        }
        while (j < f.size() && in(f[j], "-+ #0123456789.*")) ++j;
        if (j + 2 < f.size() && f[j] == C('I') && f[j + 1] == C('6') && f[j + 2] == C('4')) {
            f[j] = C('l');
            f[j + 1] = C('l');
            f.erase(j + 2, 1);
        }
        i = j;
    }
    return f;
}

std::string format_narrow(const char* format, va_list ap) {
    if (!format || !*format) return {};
    // Declared outside the branch because format may point into it until the end of the function.
    std::string f;
    if (std::strstr(format, "I64")) {
        f = portable_format(format);
        format = f.c_str();
    }
    std::string out;
    if (!log_format::narrow(out, format, ap))
        return "(unformattable log line: " + std::string(format).substr(0, 200) + ")";
    return out;
}

std::wstring format_wide(const wchar_t* format, va_list ap) {
    if (!format || !*format) return {};
    // A format of 20 characters starts with a buffer of 101 wide characters, then 202, 404 and so
    // on while the size is at most 2^24.
    const std::wstring f = portable_format(format);
    // vswprintf reports "too small" and "invalid" alike, so the buffer grows up to a bound.
    for (size_t size = f.size() * 5 + 1; size <= (size_t(1) << 24); size *= 2) {
        std::vector<wchar_t> buf(size);
        va_list copy;
        // vswprintf uses up the list it is given, so each attempt needs a fresh copy.
        va_copy(copy, ap);
        int n = vswprintf(buf.data(), buf.size(), f.c_str(), copy);
        va_end(copy);
        if (n >= 0) return std::wstring(buf.data(), size_t(n));
    }
    return L"(unformattable log line)";
}

void show_line(const std::string& text, int level) { core::notify_with(21, core::log_line{text, level, 0}, 0); }

}  // namespace

gtstring<char> printa_v(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                        const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    gtstring<char> text = vprinta(std::move(log), level, function, show, format, ap);
    va_end(ap);
    return text;
}

gtstring<char> vprinta(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                       const char* format, va_list ap) {
    std::string text = format_narrow(format, ap);
    // The copy is made before text is moved into the log.
    gtstring<char> shown(text);
    if (log) log->loga_text(level, function.c_str(), std::move(text));
    if (level < 3 || show) show_line(shown.str(), level);
    return shown;
}

gtstring<wchar_t> printw_v(std::shared_ptr<qv_log> log, int level, const gtstring<char>& function, bool show,
                           const wchar_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::wstring text = format_wide(format, ap);
    va_end(ap);
    // The finished text goes in as an argument, not as the format, so a percent sign in it is not
    // read again.
    if (log) log->logw_v(level, "", function.c_str(), 0, L"%ls", text.c_str());
    if (level < 3 || show) {
        std::string narrow;
        for (wchar_t c : text) narrow += char(c & 0xFF);
        show_line(narrow, level);
    }
    return gtstring<wchar_t>(text);
}

}  // namespace zorbex_log
