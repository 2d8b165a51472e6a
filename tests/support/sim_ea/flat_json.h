#pragma once
// The simulated EA's own reader of the copier's target lines: one flat JSON object of strings, numbers and
// booleans. Written apart from the copier's reader, so that a misreading shared by both ends cannot pass unnoticed.
#include <map>
#include <string>

namespace sim_ea {

struct flat_json {
    // Strings as decoded text; numbers, true and false as their literal text.
    std::map<std::string, std::string> members;
    std::map<std::string, bool> is_string;

    // False for anything but one flat object.
    bool parse(const std::string& text);
    std::string str(const std::string& key) const;
    double num(const std::string& key, double fallback = 0) const;
    bool flag(const std::string& key) const;
    bool has(const std::string& key) const { return members.count(key) != 0; }
};

}  // namespace sim_ea
