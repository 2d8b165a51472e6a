/*
 * Cleans and compares source labels and makes a wished label unique. unique_from filters and
 * shortens the wish, then tries candidates against the taken names through `same`, which ignores
 * case and outer blanks by way of normalize.
 */
#include "src/routing/source_names.h"

namespace routing::source_names {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes outside 'A'..'Z' pass unchanged, so UTF-8 text is not altered and no locale plays a part.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool taken_by(const std::string& name, const std::vector<std::string>& taken) {
    for (const auto& t : taken)
        if (same(name, t)) return true;
    return false;
}

}  // namespace

std::string normalize(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_blank(text[begin])) ++begin;
    while (end > begin && is_blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool same(const std::string& a, const std::string& b) {
    const std::string x = normalize(a);
    const std::string y = normalize(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (lower_ascii(x[i]) != lower_ascii(y[i])) return false;
    return true;
}

std::string unique_from(const std::string& wish, const std::vector<std::string>& taken) {
    std::string base;
    // The cast matters where char is signed: UTF-8 bytes from 128 up would be negative there and
    // be dropped.
    for (char c : wish)
        if (c != '"' && c != '\'' && c != '\\' && static_cast<unsigned char>(c) >= 32) base += c;
    base = normalize(base);
    if (base.empty()) base = "Source";
    if (base.size() > 60) base = normalize(base.substr(0, 60));
    if (!taken_by(base, taken)) return base;
    // With "main" and "MAIN 2" taken, the wish "Main" gives "Main 3".
    for (unsigned long long n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n);
        if (!taken_by(candidate, taken)) return candidate;
    }
}

}  // namespace routing::source_names
