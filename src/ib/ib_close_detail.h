#pragma once
// The account filter of the closing and position queries: names joined by commas, matched ignoring letter case.
#include <string>
#include <vector>

namespace ib_close_detail {

// Appends every non-empty, trimmed name of the comma-separated text; an empty text names no account.
void split_account_filter(const std::string& text, std::vector<std::string>& out);
inline std::vector<std::string> split_account_filter(const std::string& text) {
    std::vector<std::string> out;
    split_account_filter(text, out);
    return out;
}
// An empty filter admits every account.
bool admits(const std::vector<std::string>& filter, const std::string& account);

}  // namespace ib_close_detail
