/*
 * Three-way comparisons for sorting. Both text comparers walk the common length byte by byte and
 * let the first difference decide; only when that part matches does the length count, so "ab"
 * comes before "abc".
 */
#include "src/routing/views/view_compare.h"

#include <algorithm>

namespace core::trading {

namespace {

// The cast to unsigned comes first, so that bytes from 0x80 up sort after ASCII even where char is
// signed.
unsigned char fold(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

int by_length(size_t a, size_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

int fold_compare(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return by_length(a.size(), b.size());
}

int byte_compare(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return by_length(a.size(), b.size());
}

int number_compare(double a, double b) {
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

}  // namespace core::trading
