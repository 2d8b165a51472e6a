// Single fields of delimited text and the two splitters of the older routines.
#include <algorithm>

#include "liball/std/legacy_routines.h"
#include "liball/std/qv_mfc_str_util.h"

qv_mfc_str GetSubString(bool& found, const qv_mfc_str& text, int index, const qv_mfc_str& separators) {
    found = false;
    if (index < 0) return qv_mfc_str();
    const std::string& s = text.str();
    const std::string& set = separators.str();
    size_t begin = 0;
    for (int field = 0; field < index; ++field) {
        const size_t cut = set.empty() ? std::string::npos : s.find_first_of(set, begin);
        if (cut == std::string::npos) return qv_mfc_str();
        begin = cut + 1;
    }
    const size_t end = set.empty() ? std::string::npos : s.find_first_of(set, begin);
    qv_mfc_str field(s.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    found = !field.empty();
    return field;
}

qv_mfc_str GetSubString2(bool& found, const qv_mfc_str& text, int index, char separator) {
    found = false;
    const std::string& s = text.str();
    if (index < 0) {
        // Counted from the end: the same field as its number from the start, so it reads the right way round.
        const long fields = static_cast<long>(std::count(s.begin(), s.end(), separator)) + 1;
        const long from_start = fields + index;
        if (from_start < 0) return qv_mfc_str();
        index = static_cast<int>(from_start);
    }
    size_t begin = 0;
    for (int field = 0; field < index; ++field) {
        const size_t cut = s.find(separator, begin);
        if (cut == std::string::npos) return qv_mfc_str();
        begin = cut + 1;
    }
    const size_t end = s.find(separator, begin);
    // Any character met while the field is current counts, the separator that ends it included.
    found = end != std::string::npos || begin < s.size();
    return qv_mfc_str(s.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

int splitString(std::vector<std::string>& out, const char* text, const std::string& delimiters) {
    if (!text || !*text || delimiters.empty()) return static_cast<int>(out.size());
    const std::string s(text);
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t end = s.find_first_of(delimiters, begin);
        const size_t stop = end == std::string::npos ? s.size() : end;
        if (stop > begin) out.push_back(s.substr(begin, stop - begin));
        begin = stop + 1;
    }
    return static_cast<int>(out.size());
}

int split_string(std::vector<qv_mfc_str>& out, const qv_mfc_str& text, const qv_mfc_str& delimiters) {
    return cstring_split(text, delimiters, out);
}
