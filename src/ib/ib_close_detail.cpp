#include "src/ib/ib_close_detail.h"

#include <strings.h>

#include <cstdio>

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
        const std::string piece =
            trim(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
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

namespace api_detail {

namespace {
thread_local const char* g_close_why = nullptr;
}

std::string qty_text(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

const char* close_why() { return g_close_why ? g_close_why : "closed by hand in this copier"; }

close_why_scope::close_why_scope(const char* why) : saved_(g_close_why) { g_close_why = why; }

close_why_scope::~close_why_scope() { g_close_why = saved_; }

}  // namespace api_detail
