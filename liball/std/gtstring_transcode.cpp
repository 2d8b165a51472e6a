// Ways between the string class and standard strings, heap arrays and byte vectors.
#include "liball/std/gtstring.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "liball/std/gtstring_convert.h"

using namespace gtstring_convert;

// Carries text between the class and standard strings, heap arrays and byte vectors. if constexpr
// picks the way by width: the same width is a plain copy, while a change of width goes through
// gtstring_convert. Narrowing keeps one byte per character and widening follows the process
// locale, so a round trip need not restore the text.
template <typename C>
std::string gtstring<C>::to_a() const {
    if constexpr (narrow) return s_;
    else return low_bytes(s_.data(), s_.size());
}

template <typename C>
std::wstring gtstring<C>::to_w() const {
    if constexpr (narrow) return multibyte(s_.c_str(), s_.size());
    else return s_;
}

// The caller owns the array and frees it with delete[]; an empty string gives null instead of an
// empty array. Copying stops at the first null character, and the value-initialised rest supplies
// the terminator.
template <typename C>
C* gtstring<C>::to_arr() const {
    if (s_.empty()) return nullptr;
    C* arr = new C[s_.size() + 1]();
    std::copy(s_.begin(), std::find(s_.begin(), s_.end(), C()), arr);
    return arr;
}

template <typename C>
gtstring<C>& gtstring<C>::from_a(const std::string& s) {
    if constexpr (narrow) s_ = s;
    else s_ = multibyte(s.c_str(), s.size());
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::from_w(const std::wstring& s) {
    if constexpr (narrow) s_ = low_bytes(s.data(), s.size());
    else s_ = s;
    return *this;
}

template <typename C>
size_t gtstring<C>::len(const C* s) {
    if (!s) return 0;
    if constexpr (narrow) return strlen(s);
    else return wcslen(s);
}

template <typename C>
typename gtstring<C>::bytes gtstring<C>::to_bv() const {
    bytes out;
    to_bv(out);
    return out;
}

// Appends to out without clearing it and adds no closing null. A wide 0x044F goes in as 0x4F.
template <typename C>
void gtstring<C>::to_bv(bytes& out) const {
    out.reserve(out.size() + s_.size());
    for (C c : s_) out.push_back(static_cast<unsigned char>(c & 0xFF));
}

#define VLX_GTSTRING_TRANSCODE(C)                                   \
    template std::string gtstring<C>::to_a() const;                 \
    template std::wstring gtstring<C>::to_w() const;                \
    template C* gtstring<C>::to_arr() const;                        \
    template gtstring<C>& gtstring<C>::from_a(const std::string&);  \
    template gtstring<C>& gtstring<C>::from_w(const std::wstring&); \
    template size_t gtstring<C>::len(const C*);                     \
    template gtstring<C>::bytes gtstring<C>::to_bv() const;         \
    template void gtstring<C>::to_bv(gtstring<C>::bytes&) const;
VLX_GTSTRING_TRANSCODE(char)
VLX_GTSTRING_TRANSCODE(wchar_t)
