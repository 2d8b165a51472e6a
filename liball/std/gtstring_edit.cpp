// Parts of the string, splitting and editing in place (narrow class).
#include "liball/std/gtstring.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Cuts pieces out of a narrow text and edits it in place. The const methods leave the text alone
// and return new strings or add pieces to the caller's vector; the others change s_ and return
// *this, so calls can be chained. All positions and counts are bytes, so a character stored in
// several bytes can be cut in the middle. The bodies are visible only here, which is why the
// explicit instantiations at the end are needed.
template <typename C>
gtstring<C> gtstring<C>::mid(size_t pos, size_t len) const requires narrow {
    // A pos equal to the size gives an empty string; beyond it std::string::substr throws
    // std::out_of_range. A len that runs past the end is cut there.
    return gtstring(s_.substr(pos, len));
}

template <typename C>
gtstring<C> gtstring<C>::substr(size_t pos, size_t len) const requires narrow {
    return gtstring(s_.substr(pos, len));
}

// The end is exclusive and must itself be a valid index. On "abcd", (1, 3) gives "bc", while (1,
// 4) gives an empty string because 4 < 4 fails. Out-of-range arguments never throw here.
template <typename C>
gtstring<C> gtstring<C>::mid2(size_t first, size_t end) const requires narrow {
    if (first < end && end < s_.size()) return gtstring(s_.substr(first, end - first));
    return gtstring();
}

template <typename C>
gtstring<C> gtstring<C>::copy(size_t count, size_t start) const requires narrow {
    // Zero asks for everything from start on: copy(0, 2) on "abcdef" sets count to 6, and substr
    // cuts that at the end to "cdef".
    if (count == 0) count = s_.size();
    if (count <= start) return gtstring();
    return gtstring(s_.substr(start, count));
}

// Pieces are added behind whatever items already holds, and the result is the total size of the
// vector, not the number of new pieces. "a,,b" adds "a", "" and "b"; an empty text adds nothing.
template <typename C>
int gtstring<C>::split(std::vector<gtstring>& items, char separator) const requires narrow {
    if (s_.empty()) return static_cast<int>(items.size());
    size_t p = 0;
    for (;;) {
        size_t q = s_.find(separator, p);
        if (q == npos) break;
        items.emplace_back(s_.substr(p, q - p));
        p = q + 1;
        if (p >= s_.size()) break;
    }
    items.emplace_back(s_.substr(p));  // empty when the text ends with the separator
    return static_cast<int>(items.size());
}

// With ",;" as the set, "a;b,c" gives "a;b" and "c": the comma is looked for first and found, so
// the nearer semicolon stays in the piece. Unlike the single-character form, a text that ends with
// a separator adds no empty last piece.
template <typename C>
int gtstring<C>::split(std::vector<gtstring>& items, const gtstring& separators) const requires narrow {
    if (s_.empty() || separators.empty()) return static_cast<int>(items.size());
    size_t p = 0;
    while (p < s_.size()) {
        // The first separator of the set that occurs in the rest decides the cut, not the nearest one.
        size_t q = npos;
        for (char sep : separators.s_) {
            q = s_.find(sep, p);
            if (q != npos) break;
        }
        if (q == npos) {
            items.emplace_back(s_.substr(p));
            break;
        }
        items.emplace_back(s_.substr(p, q - p));
        p = q + 1;
    }
    return static_cast<int>(items.size());
}

namespace {
// The cast matters: isspace is undefined for negative values other than EOF, which a plain char
// above 127 may be.
bool is_space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

// Trimming the right end first leaves less text for the erase in trim_left to move.
template <typename C>
gtstring<C>& gtstring<C>::trim() requires narrow {
    return trim_right().trim_left();
}

template <typename C>
gtstring<C>& gtstring<C>::trim_left() requires narrow {
    size_t begin = 0;
    while (begin < s_.size() && is_space(s_[begin])) ++begin;
    s_.erase(0, begin);
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::trim_right() requires narrow {
    size_t end = s_.size();
    while (end > 0 && is_space(s_[end - 1])) --end;
    s_.resize(end);
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::lower() requires narrow {
    for (char& c : s_) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::upper() requires narrow {
    for (char& c : s_) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::erase(size_t pos, size_t count) requires narrow {
    // std::string::erase throws for a position beyond the size; the test turns that into no
    // change.
    if (pos < s_.size()) s_.erase(pos, count);
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::insert(size_t pos, const char* text) requires narrow {
    // A position beyond the end means append, and a null text changes nothing.
    if (text) s_.insert(pos < s_.size() ? pos : s_.size(), text);
    return *this;
}

// Drops c at index from and later, at most max times; a max of zero or less sets no limit. On
// "banana", ('a', 1, 2) skips index 1, drops index 3 and gives "banna".
template <typename C>
gtstring<C>& gtstring<C>::rem_char(char c, int max, size_t from) requires narrow {
    string_type kept;
    kept.reserve(s_.size());
    int dropped = 0;
    for (size_t i = 0; i < s_.size(); ++i) {
        if (s_[i] == c && i >= from && (max <= 0 || dropped < max)) {
            ++dropped;
            continue;
        }
        kept.push_back(s_[i]);
    }
    if (dropped > 0) s_.swap(kept);
    return *this;
}

// Example of the rescan: "aabb" with "ab" replaced by "a" becomes "aab", the search goes on at
// index 1, finds the newly formed "ab" and ends with "aa". Each replacement counts towards count.
template <typename C>
gtstring<C>& gtstring<C>::replace2(const std::string& what, const std::string& with, size_t start,
                                   size_t count) requires narrow {
    if (what.empty()) return *this;
    // The scan normally goes on where the replacement was put, so the inserted text takes part in
    // the next search; a replacement that holds the searched text itself would be found again
    // forever, so then the scan goes on after it.
    const bool holds_what = with.find(what) != npos;
    size_t pos = start;
    for (size_t done = 0; done < count; ++done) {
        size_t q = s_.find(what, pos);
        if (q == npos) break;
        s_.replace(q, what.size(), with);
        pos = holds_what ? q + with.size() : q;
    }
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::reverse() requires narrow {
    std::reverse(s_.begin(), s_.end());
    return *this;
}

template <typename C>
gtstring<C>& gtstring<C>::prepend(const char* text) requires narrow {
    if (text) s_.insert(0, text);
    return *this;
}

// Takes exactly n bytes without looking for a null, so text must have that many readable.
template <typename C>
gtstring<C>& gtstring<C>::prepend(const char* text, size_t n) requires narrow {
    if (text) s_.insert(0, text, n);
    return *this;
}

// A method that other files call must be instantiated here, or their link fails.
template gtstring<char> gtstring<char>::mid(size_t, size_t) const;
template gtstring<char> gtstring<char>::substr(size_t, size_t) const;
template gtstring<char> gtstring<char>::mid2(size_t, size_t) const;
template gtstring<char> gtstring<char>::copy(size_t, size_t) const;
template int gtstring<char>::split(std::vector<gtstring<char>>&, char) const;
template int gtstring<char>::split(std::vector<gtstring<char>>&, const gtstring<char>&) const;
template gtstring<char>& gtstring<char>::trim();
template gtstring<char>& gtstring<char>::trim_left();
template gtstring<char>& gtstring<char>::trim_right();
template gtstring<char>& gtstring<char>::lower();
template gtstring<char>& gtstring<char>::upper();
template gtstring<char>& gtstring<char>::erase(size_t, size_t);
template gtstring<char>& gtstring<char>::insert(size_t, const char*);
template gtstring<char>& gtstring<char>::rem_char(char, int, size_t);
template gtstring<char>& gtstring<char>::replace2(const std::string&, const std::string&, size_t, size_t);
template gtstring<char>& gtstring<char>::reverse();
template gtstring<char>& gtstring<char>::prepend(const char*);
template gtstring<char>& gtstring<char>::prepend(const char*, size_t);
