#pragma once
// The components page: MetaTrader and its components run on Windows, so on this platform nothing is found or
// installed; every answer says where the components are installed instead.
#include <functional>
#include <string>
#include <vector>

namespace core::components {

struct terminal_row {
    std::string folder;
    std::string name;
};

bool available();
std::string unavailable_text();
// No rows, at once.
std::vector<terminal_row> scan(const std::string& folder, const std::function<bool()>& cancelled);
// Sets report to "   " + the unavailable text + "\r\n" and answers 1.
int run(const std::string& folder, bool, bool, std::string& report, const std::function<bool()>& cancelled);

}  // namespace core::components
