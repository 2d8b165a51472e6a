// Construction, assignment and appending across widths, from byte vectors and from numbers.
#include "liball/std/gtstring.h"

#include "liball/std/gtstring_convert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

using namespace gtstring_convert;

template <typename C>
gtstring<C>::gtstring(const other_char* s) {
    if (!s) return;
    if constexpr (narrow) s_ = low_bytes(s, wcslen(s));
    else s_ = multibyte(s, strlen(s));
}

template <typename C>
gtstring<C>& gtstring<C>::operator=(const other_char* s) {
    if (!s) return *this;
    if constexpr (narrow) s_ = low_bytes(s, wcslen(s));
    else s_ = multibyte(s, strlen(s));
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::from_mb(const char* s) {
    return *this = s;  // narrow: a copy; wide: the multibyte conversion
}

template <typename C>
gtstring<C>& gtstring<C>::from_wc(const wchar_t* s) {
    return *this = s;  // narrow: the low bytes; wide: a copy
}

template <typename C>
gtstring<C>& gtstring<C>::operator+=(const other_char* s) {
    if (!s) return *this;
    // The converted text is cut at its first null: a character that narrows to 0 ends it.
    if constexpr (narrow) s_ += low_bytes(s, wcslen(s)).c_str();
    else s_ += multibyte(s, strlen(s)).c_str();
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::from_bv(const bytes& v) {
    if constexpr (narrow) {
        s_ = bytes_text(v);
    } else {
        // One character more than the vector has bytes, all spaces; the conversion fills the front.
        string_type w(v.size() + 1, L' ');
        if (!v.empty()) {
            std::string t = bytes_text(v);
            mbstowcs(w.data(), t.c_str(), t.size());
        }
        s_.swap(w);
    }
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::operator+=(const bytes& v) {
    if (v.empty()) return *this;
    std::string t = bytes_text(v);
    if constexpr (narrow) s_ += t;
    else s_ += multibyte(t.c_str(), t.size());
    return *this;
}

template <typename C>
typename gtstring<C>::string_type gtstring<C>::fixed(long double v, int digits) {
    std::string t = fixed_text(v, digits < 1 ? 1 : digits);
    if constexpr (narrow) return t;
    else return string_type(t.begin(), t.end());
}

#define VLX_GTSTRING_BOTH(C)                                                       \
    template gtstring<C>::gtstring(const gtstring<C>::other_char*);                \
    template gtstring<C>& gtstring<C>::operator=(const gtstring<C>::other_char*);  \
    template gtstring<C>& gtstring<C>::from_mb(const char*);                       \
    template gtstring<C>& gtstring<C>::from_wc(const wchar_t*);                    \
    template gtstring<C>& gtstring<C>::operator+=(const gtstring<C>::other_char*); \
    template gtstring<C>& gtstring<C>::from_bv(const gtstring<C>::bytes&);         \
    template gtstring<C>& gtstring<C>::operator+=(const gtstring<C>::bytes&);      \
    template gtstring<C>::string_type gtstring<C>::fixed(long double, int);
VLX_GTSTRING_BOTH(char)
VLX_GTSTRING_BOTH(wchar_t)
