#pragma once
// qv_string_vec: a locked list of texts split from one text at a set of separator characters (every character of
// the set separates), and the class-level splits and joins of text, integer and double vectors that the rest of
// the library uses without a list object.
#include <cstdint>
#include <vector>

#include "liball/std/gtstring.h"
#include "liball/std/qv_mutex.h"

class qv_string_vec : public qv_mutex {
public:
    using text = gtstring<char>;

    // A non-empty text is split at once; the pieces are gtstring<char>::split's at the set (two adjacent
    // separators give an empty piece, a trailing separator none).
    qv_string_vec(const text& source = text(), const text& separators = text());
    // A fresh mutex with the default name, then the other list's strings.
    qv_string_vec(const qv_string_vec& other);
    // Holds only this list's lock: the other list must not change meanwhile. Self-assignment keeps the strings.
    qv_string_vec& operator=(const qv_string_vec& other);
    ~qv_string_vec() override;

    // Appends the pieces of the text (after removing every string when clear is set); the number of strings.
    int32_t load(const text& source, const text& separators, bool clear);
    int32_t size() const;
    // A copy of the string at the index, or the default when the index is negative or past the end.
    text get(int32_t index, const text& fallback) const;

    // Class-level: append the pieces (clear empties the vector first) and answer the vector's size.
    static int32_t to_str_vec(std::vector<text>& out, const text& source, const text& separators, bool clear);
    // Each piece through to_int / to_dbl with the default 0.
    static int32_t to_int_vec(std::vector<int32_t>& out, const text& source, const text& separators, bool clear);
    static int32_t to_dbl_vec(std::vector<double>& out, const text& source, const text& separators, bool clear);
    // Append each element to out, the separator before it whenever out is not empty at that moment; a text
    // element counts up to its first zero byte, a number is written as "%d" or with the given printf format.
    static void to_str(text& out, const std::vector<text>& items, const text& separator);
    static void to_str(text& out, const std::vector<int32_t>& items, const text& separator);
    static void to_str(text& out, const std::vector<double>& items, const text& number_format, const text& separator);

    std::vector<text> strings;
};
