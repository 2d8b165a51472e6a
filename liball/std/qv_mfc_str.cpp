/*
 * Implements the CString-style editing, formatting and tokenizing members directly on the
 * inherited s_. Positions and lengths are int at the interface, so negative values are dealt with
 * before the cast to size_t. Tokenize keeps its progress only in the caller's pos, so one string
 * can be scanned by several loops at once.
 */
#include "liball/std/qv_mfc_str.h"

#include <cstring>

#include "liball/std/gtstring_vformat.h"

int qv_mfc_str::Insert(int pos, char ch) {
    s_.insert(static_cast<size_t>(pos < 0 ? 0 : pos), 1, ch);
    return static_cast<int>(s_.size());
}

int qv_mfc_str::Replace(const char* old_text, const char* new_text) {
    if (!old_text || !*old_text) return 0;
    const size_t old_len = strlen(old_text);
    const std::string with = new_text ? new_text : "";
    int count = 0;
    for (size_t p = s_.find(old_text, 0, old_len); p != npos; p = s_.find(old_text, p, old_len)) {
        s_.replace(p, old_len, with);
        // Steps over the inserted text: replacing "a" by "aa" in "aba" gives "aabaa" and count 2,
        // where searching from p again would never end.
        p += with.size();
        ++count;
    }
    return count;
}

// Both format into a temporary first, so an argument may point into this very string.
void qv_mfc_str::FormatV(const char* format, ...) {
    if (!format) {
        s_.clear();
        return;
    }
    std::string t;
    va_list ap;
    va_start(ap, format);
    const bool ok = gt_append_vformat(t, format, ap);
    va_end(ap);
    if (ok) s_.swap(t);
}

void qv_mfc_str::AppendFormatV(const char* format, ...) {
    if (!format) return;
    std::string t;
    va_list ap;
    va_start(ap, format);
    const bool ok = gt_append_vformat(t, format, ap);
    va_end(ap);
    if (ok) s_ += t;
}

qv_mfc_str& qv_mfc_str::Trim(const char* set) {
    if (!set || !*set) return *this;
    const size_t last = s_.find_last_not_of(set);
    if (last == npos) {
        s_.clear();
        return *this;
    }
    // A character outside the set exists at this point, so the search for the first one below
    // cannot fail.
    s_.erase(last + 1);
    s_.erase(0, s_.find_first_not_of(set));
    return *this;
}

qv_mfc_str qv_mfc_str::Mid(int first, int count) const {
    const size_t from = static_cast<size_t>(first < 0 ? 0 : first);
    // Needed because substr throws when the start lies beyond the length.
    if (from >= s_.size()) return qv_mfc_str();
    return qv_mfc_str(s_.substr(from, count < 0 ? npos : static_cast<size_t>(count)));
}

qv_mfc_str qv_mfc_str::Tokenize(const char* delimiters, int& pos) const {
    if (pos < 0 || static_cast<size_t>(pos) >= s_.size()) {
        pos = -1;
        return qv_mfc_str();
    }
    if (!delimiters || !*delimiters) {
        qv_mfc_str rest(s_.substr(static_cast<size_t>(pos)));
        pos = static_cast<int>(s_.size());
        return rest;
    }
    const size_t begin = s_.find_first_not_of(delimiters, static_cast<size_t>(pos));
    if (begin == npos) {
        pos = -1;
        return qv_mfc_str();
    }
    const size_t end = s_.find_first_of(delimiters, begin);
    // With "a,,b" and ",", the first call returns "a" and sets pos to 1, the second skips both
    // commas, returns "b" and sets pos to 4, and the third sets -1.
    pos = static_cast<int>(end == npos ? s_.size() : end);
    return qv_mfc_str(s_.substr(begin, static_cast<size_t>(pos) - begin));
}

void qv_mfc_str::ReleaseBuffer(int length) { s_.resize(length < 0 ? strlen(s_.c_str()) : static_cast<size_t>(length)); }
