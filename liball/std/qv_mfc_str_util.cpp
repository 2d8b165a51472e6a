/*
 * Free helpers for splitting, parsing, searching, formatting and padding text. Unusable input is
 * answered with a plain value, such as -1, 0 or an empty string, rather than an exception.
 */
#include "liball/std/qv_mfc_str_util.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "liball/std/gtstring_vformat.h"

std::bad_alloc cstrBadAlloc;

int cstring_split(const qv_mfc_str& text, const qv_mfc_str& separators, std::vector<qv_mfc_str>& out) {
    int pos = 0;
    // Tokenize skips runs of separators, so an empty token can only mean the end.
    for (qv_mfc_str token = text.Tokenize(separators.c_str(), pos); !token.empty();
         token = text.Tokenize(separators.c_str(), pos))
        out.push_back(std::move(token));
    // Counts entries that were in the vector before the call too.
    return static_cast<int>(out.size());
}

uint64_t cs_to_ui64(const qv_mfc_str& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = strtoull(begin, &end, 10);
    // No digits or an overflow gives 0; "12ab" gives 12.
    if (end == begin || errno == ERANGE) return 0;
    return v;
}

int qv_str_find(const char* text, const char* pattern, int start) {
    if (!text || !pattern || start < 0) return -1;
    const size_t len = strlen(text);
    if (static_cast<size_t>(start) >= len) return -1;
    const char* hit = strstr(text + start, pattern);
    return hit ? static_cast<int>(hit - text) : -1;
}

qv_mfc_str qv_format_func(const char* format, ...) {
    qv_mfc_str r;
    if (!format || !*format) return r;
    va_list ap;
    va_start(ap, format);
    gt_append_vformat(r.str(), format, ap);
    va_end(ap);
    return r;
}

qv_mfc_str fill_string(const qv_mfc_str& text, int width, bool left, char fill) {
    if (width < 0 || text.size() >= static_cast<size_t>(width)) return text;
    // Text "42" with width 5, fill '0' and left false becomes "00042".
    const std::string pad(static_cast<size_t>(width) - text.size(), fill);
    return qv_mfc_str(left ? text.str() + pad : pad + text.str());
}
