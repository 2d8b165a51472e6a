// Delimited text to and from lists, id maps and number vectors.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "liball/std/legacy_routines.h"

namespace {

// A base-10 integer as the older routines read it: leading white space and a sign allowed, reading stops at the
// first character that is not a digit, no digits read as 0; values beyond int are held at its limits.
int read_int(const std::string& field) {
    const long long v = std::strtoll(field.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

double read_double(const std::string& field) { return std::strtod(field.c_str(), nullptr); }

// Calls take(field) for every field ended by a separator, empty or not, and for the last field only when it is
// not empty; answers the number of fields taken.
template <typename IsSeparator, typename Take>
int for_each_field(std::string_view text, IsSeparator is_separator, Take take) {
    int taken = 0;
    std::string field;
    for (char c : text) {
        if (is_separator(c)) {
            take(field);
            field.clear();
            ++taken;
        } else {
            field += c;
        }
    }
    if (!field.empty()) {
        take(field);
        ++taken;
    }
    return taken;
}

auto one(char separator) {
    return [separator](char c) { return c == separator; };
}

template <typename T, typename Read>
int fields_to_vector(std::string_view text, std::vector<T>& values, char separator, Read read) {
    for_each_field(text, one(separator), [&](const std::string& f) { values.push_back(read(f)); });
    return static_cast<int>(values.size());
}

// Values joined by the separator, each written by format.
template <typename T, typename Format>
qv_mfc_str join_values(const std::vector<T>& values, char separator, Format format) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out += separator;
        out += format(values[i]);
    }
    return qv_mfc_str(std::move(out));
}

}  // namespace

int GetNthLong(const char* text, unsigned long n, char separator, int fallback) {
    if (!text || !*text || n > static_cast<unsigned long>(INT_MAX)) return fallback;
    bool found = false;
    const qv_mfc_str field = GetSubString2(found, qv_mfc_str(text), static_cast<int>(n), separator);
    return field.empty() ? fallback : read_int(field.str());
}

double GetNthDouble(const char* text, unsigned long n, char separator, double fallback) {
    if (!text || !*text || n > static_cast<unsigned long>(INT_MAX)) return fallback;
    bool found = false;
    const qv_mfc_str field = GetSubString2(found, qv_mfc_str(text), static_cast<int>(n), separator);
    return field.empty() ? fallback : read_double(field.str());
}

int GetStringList(CStrList& list, const qv_mfc_str& text, char separator) {
    return for_each_field(text.str(), one(separator), [&list](const std::string& f) { list.pb(f.c_str()); });
}

int GetIDStringMap(std::map<int, int>& map, const qv_mfc_str& text, const qv_mfc_str& separators) {
    const std::string& set = separators.str();
    for_each_field(
        text.str(), [&set](char c) { return set.find(c) != std::string::npos; },
        [&map](const std::string& f) {
            const int v = read_int(f);
            map[v] = v;
        });
    return static_cast<int>(map.size());
}

qv_mfc_str SetIDStringMap(const std::map<int, int>& map, const qv_mfc_str& separator) {
    std::string out;
    for (const auto& entry : map) {
        if (!out.empty()) out += separator.str();
        out += std::to_string(entry.first);
    }
    return qv_mfc_str(std::move(out));
}

int GetIDStringHMap(std::map<int, int>& map, const qv_mfc_str& text, const qv_mfc_str& separators) {
    return GetIDStringMap(map, text, separators);
}

qv_mfc_str SetIDStringHMap(const std::map<int, int>& map, const qv_mfc_str& separator) {
    return SetIDStringMap(map, separator);
}

int LPCSTR2VectorLong(const char* text, std::vector<int>& values, char separator) {
    if (!text) return static_cast<int>(values.size());
    return fields_to_vector(std::string_view(text), values, separator, read_int);
}

int String2VectorLong(const qv_mfc_str& text, std::vector<int>& values, char separator) {
    return fields_to_vector(text.str(), values, separator, read_int);
}

int String2VectorDouble(const qv_mfc_str& text, std::vector<double>& values, char separator) {
    return fields_to_vector(text.str(), values, separator, read_double);
}

qv_mfc_str VectorLong2String(const std::vector<int>& values, char separator) {
    return join_values(values, separator, [](int v) { return std::to_string(v); });
}

qv_mfc_str VectorDouble2String(const std::vector<double>& values, char separator) {
    // Sized by the formatting itself: 1e300 takes over 300 characters.
    return join_values(values, separator, [](double v) {
        const int n = std::snprintf(nullptr, 0, "%.15lf", v);
        std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        if (n > 0) std::snprintf(s.data(), s.size() + 1, "%.15lf", v);
        return s;
    });
}
