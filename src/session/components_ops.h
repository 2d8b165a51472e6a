#pragma once
// The components page: MetaTrader and its components run on Windows, so on this platform nothing is found or
// installed; every answer says where the components are installed instead.
#include <functional>
#include <string>
#include <vector>

namespace core::components {

// One MetaTrader installation a scan found.
struct terminal_row {
    std::string kind;
    std::string path;  // the installation's folder
    bool confirmed = false;
    bool portable = false;
};

bool available();
std::string unavailable_text();
// The installations in the usual places and under root (may be empty); here no rows, at once. cancelled is asked
// while it searches.
std::vector<terminal_row> scan(const std::string& root, const std::function<bool()>& cancelled);
// Installs the components into (remove: removes them from) the installation at path, only reporting what it would
// do when dry; the number of failures, with what it did in report. Here: report becomes "   " + the unavailable
// text + "\r\n" and the answer is 1.
int run(const std::string& path, bool dry, bool remove, std::string& report, const std::function<bool()>& cancelled);

}  // namespace core::components
