/*
 * Turns one text of tag and value fields into a category and an ordered list of fields, then
 * answers lookups on them. parse fills the structure, value searches it from the front, number
 * builds on value and is_status on number. Tags and integer values pass through the same strict
 * reading of whole numbers.
 */
#include "tests/support/sim_ea/tag_text.h"

#include <charconv>

namespace sim_ea {

namespace {

// The end check refuses a number with anything after it: "12" and "-3" pass, "12a" does not.
bool whole_number(const std::string& s, long long& out) {
    if (s.empty()) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::optional<std::string> tag_text::value(int tag) const {
    for (const auto& [t, v] : fields)
        if (t == tag) return v;
    return std::nullopt;
}

long long tag_text::number(int tag, long long def) const {
    const auto v = value(tag);
    long long n = 0;
    return v && whole_number(*v, n) ? n : def;
}

bool tag_text::is_status(int kind) const { return category == 30 && number(750, -1) == kind; }

// ";1=30;750=2" gives category 30 and one field, 750 with "2". A closing ";" leaves an empty last
// piece without "=", so the category then stays -1.
tag_text tag_text::parse(const std::string& text) {
    tag_text out;
    out.raw = text;
    if (text.empty() || text[0] != ';') return out;
    std::vector<std::pair<int, std::string>> all;
    size_t at = 1;
    while (true) {
        const size_t end = text.find(';', at);
        const std::string one = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t eq = one.find('=');
        long long tag = 0;
        if (eq == std::string::npos || !whole_number(one.substr(0, eq), tag) || tag < 0 || tag > 1000000) break;
        all.emplace_back(static_cast<int>(tag), one.substr(eq + 1));
        if (end == std::string::npos) {
            // the whole text was read: it counts only when it opens with the category
            long long category = 0;
            if (all.front().first == 1 && whole_number(all.front().second, category)) {
                out.category = static_cast<int>(category);
                out.fields.assign(all.begin() + 1, all.end());
            }
            return out;
        }
        at = end + 1;
    }
    if (!all.empty() && all.front().first == 1) out.fields.assign(all.begin() + 1, all.end());
    return out;
}

}  // namespace sim_ea
