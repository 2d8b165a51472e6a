#pragma once
// The string type of the older interfaces: a gtstring<char> with a CString-style set of members.
#include <functional>

#include "liball/std/gtstring.h"

class qv_mfc_str : public gtstring<char> {
public:
    using gtstring<char>::gtstring;
    using gtstring<char>::operator=;
    qv_mfc_str() = default;
    qv_mfc_str(const gtstring<char>& s) : gtstring<char>(s) {}
    qv_mfc_str(gtstring<char>&& s) noexcept : gtstring<char>(std::move(s)) {}
    qv_mfc_str(const qv_mfc_str&) = default;
    qv_mfc_str(qv_mfc_str&&) noexcept = default;
    qv_mfc_str& operator=(const qv_mfc_str&) = default;
    qv_mfc_str& operator=(qv_mfc_str&&) noexcept = default;
    qv_mfc_str& operator=(const gtstring<char>& s) {
        s_ = s.str();
        return *this;
    }
    qv_mfc_str& operator=(gtstring<char>&& s) noexcept {
        s_ = std::move(s.str());
        return *this;
    }
    // Unlike gtstring<char>, a null pointer empties the string.
    qv_mfc_str& operator=(const char* s) {
        s_ = s ? s : "";
        return *this;
    }

    // Inserts ch before pos (negative counts as 0); pos beyond the length throws std::out_of_range.
    int Insert(int pos, char ch);
    // Replaces every occurrence; inserted text is never searched again. Returns the count.
    int Replace(const char* old_text, const char* new_text);
    // printf-style; a null format empties the string, a failed formatting leaves it unchanged.
    __attribute__((format(printf, 2, 3))) void FormatV(const char* format, ...);
    // printf-style append; a null format, an empty result or a failure changes nothing.
    __attribute__((format(printf, 2, 3))) void AppendFormatV(const char* format, ...);
    // Removes every character of set from both ends.
    qv_mfc_str& Trim(const char* set);
    qv_mfc_str Mid(int first, int count) const;
    // The next token at or after pos; pos becomes the delimiter after it, the length, or -1 at the end.
    qv_mfc_str Tokenize(const char* delimiters, int& pos) const;
    // Cuts or grows (with nulls) to length; a negative length means up to the first null character.
    void ReleaseBuffer(int length);
};

template <>
struct std::hash<qv_mfc_str> {
    size_t operator()(const qv_mfc_str& s) const noexcept { return std::hash<std::string>()(s.str()); }
};
