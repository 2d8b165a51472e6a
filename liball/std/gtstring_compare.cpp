// Comparison and search of the string class.
#include "liball/std/gtstring.h"

#include <strings.h>
#include <cctype>
#include <cstring>
#include <cwchar>

namespace {

// Only the sign of the result has a meaning, and ignoring case follows the process locale.
int compare(const char* a, const char* b, bool ignore_case) { return ignore_case ? strcasecmp(a, b) : strcmp(a, b); }
int compare(const wchar_t* a, const wchar_t* b, bool ignore_case) {
    return ignore_case ? wcscasecmp(a, b) : wcscmp(a, b);
}

// Both sides are read as null-terminated texts; a null argument is the empty text.
template <typename C>
int compare_text(const std::basic_string<C>& self, const C* t, bool ignore_case) {
    // A text that begins with a null character counts as empty here, whatever follows it.
    if (!t) return self.c_str()[0] == C() ? 0 : 1;
    // Content behind the first null is ignored, so "a", null, "b" compares equal to "a", while
    // operator== tells them apart.
    return compare(self.c_str(), t, ignore_case);
}

}  // namespace

template <typename C>
int gtstring<C>::cmp(const C* t) const {
    return compare_text(s_, t, false);
}
template <typename C>
int gtstring<C>::cmp(const gtstring& t) const {
    return compare_text(s_, t.c_str(), false);
}
template <typename C>
int gtstring<C>::cmp(const string_type& t) const {
    return compare_text(s_, t.c_str(), false);
}
template <typename C>
int gtstring<C>::cmpi(const C* t) const {
    return compare_text(s_, t, true);
}
template <typename C>
int gtstring<C>::cmpi(const gtstring& t) const {
    return compare_text(s_, t.c_str(), true);
}
template <typename C>
int gtstring<C>::cmpi(const string_type& t) const {
    return compare_text(s_, t.c_str(), true);
}

template <typename C>
size_t gtstring<C>::find(const char* text, size_t start) const requires narrow {
    if (!text) return npos;
    // An empty text is found at start even when start equals the length, unlike in findi: in "abc"
    // from 3 this gives 3 and findi gives npos.
    return s_.find(text, start);
}

template <typename C>
size_t gtstring<C>::findi(const gtstring& text, size_t start) const requires narrow {
    const size_t n = s_.size(), m = text.size();
    // An empty text is found where it starts, but never at or beyond the end.
    if (m == 0) return start < n ? start : npos;
    // The test of start comes first so that n - start cannot wrap below zero. With n = 5, start =
    // 3 and m = 3, only 2 characters remain and the answer is npos.
    if (start >= n || m > n - start) return npos;
    // toupper is defined for unsigned char values and EOF, so a negative char must be converted
    // first.
    auto up = [](char c) { return toupper(static_cast<unsigned char>(c)); };
    const int first = up(text.s_[0]);
    // The bound keeps s_[p + i] inside the text: with n = 5 and m = 2 the last p is 3.
    for (size_t p = start; p + m <= n; ++p) {
        if (up(s_[p]) != first) continue;
        // Character 0 has matched already; for a text of one character the inner loop does not
        // run.
        size_t i = 1;
        while (i < m && up(s_[p + i]) == up(text.s_[i])) ++i;
        if (i == m) return p;
    }
    return npos;
}

template <typename C>
size_t gtstring<C>::rfind(const char* text, size_t start) const requires narrow {
    if (!text) return npos;
    // start limits where a match may begin, not where it ends: "ab" in "abab" is found at 0 from 1
    // and at 2 from 2.
    return s_.rfind(text, start);
}

#define VLX_GTSTRING_CMP(C)                                               \
    template int gtstring<C>::cmp(const C*) const;                        \
    template int gtstring<C>::cmp(const gtstring<C>&) const;              \
    template int gtstring<C>::cmp(const gtstring<C>::string_type&) const; \
    template int gtstring<C>::cmpi(const C*) const;                       \
    template int gtstring<C>::cmpi(const gtstring<C>&) const;             \
    template int gtstring<C>::cmpi(const gtstring<C>::string_type&) const;
// Members defined in this file need an instance here for each width in use, or callers elsewhere
// fail to link; the three searches are for char only.
VLX_GTSTRING_CMP(char)
VLX_GTSTRING_CMP(wchar_t)
template size_t gtstring<char>::find(const char*, size_t) const;
template size_t gtstring<char>::findi(const gtstring<char>&, size_t) const;
template size_t gtstring<char>::rfind(const char*, size_t) const;
