#include "src/ib/ib_close_detail.h"

#include <strings.h>

namespace ib_close_detail {

namespace {
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

void split_account_filter(const std::string& text, std::vector<std::string>& out) {
    const std::string all = trim(text);
    size_t start = 0;
    while (!all.empty() && start <= all.size()) {
        const size_t comma = all.find(',', start);
        const std::string piece = trim(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

bool admits(const std::vector<std::string>& filter, const std::string& account) {
    if (filter.empty()) return true;
    for (const auto& name : filter)
        if (strcasecmp(name.c_str(), account.c_str()) == 0) return true;
    return false;
}

}  // namespace ib_close_detail
