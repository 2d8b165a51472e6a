/*
 * Decides whether a connector carries a symbol: carries picks the one list its mode calls for,
 * cuts it up with split_list and compares each item through same_symbol, keeping no state between
 * calls.
 */
#include "src/routing/planner/route_filter.h"

namespace route_filter {

namespace {

// Plain range test, so the result does not depend on the locale as toupper's would.
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_symbol(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

}  // namespace

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        size_t a = start, b = end;
        while (a < b && (list[a] == ' ' || list[a] == '\t')) ++a;
        while (b > a && (list[b - 1] == ' ' || list[b - 1] == '\t')) --b;
        if (b > a) out.push_back(list.substr(a, b - a));
        // Steps past the comma; after the last piece end is list.size(), so start exceeds it and
        // the loop ends.
        start = end + 1;
    }
    return out;
}

bool carries(int list_mode, const std::string& allow, const std::string& block, const std::string& symbol) {
    if (list_mode == 0) return true;
    const bool allow_list = list_mode == 1;
    const std::vector<std::string> items = split_list(allow_list ? allow : block);
    if (items.empty()) return !allow_list;
    bool match = false;
    for (const auto& item : items) match = match || same_symbol(item, symbol);
    // With the list "EURUSD, gold" and the symbol "GOLD", match is true: mode 1 carries it, mode 2
    // does not.
    return allow_list ? match : !match;
}

}  // namespace route_filter
