/*
 * Turns one connector record into display text and changes nothing in it. The long form gathers
 * finished lines in a fixed order and joins them last, so a rule that does not apply leaves no
 * gap. Overrides below 0 are resolved against the house rules on each call, so the same record can
 * read differently once a house rule changes.
 */
#include "src/session/setup_summary.h"

#include <vector>

#include "src/dbinterface/zorbex_route.h"
#include "src/session/house_actions.h"
#include "src/session/setup_text.h"

namespace core::setup {

namespace {

using detail::tr;
using detail::tr_text;

// An override of a house rule: below 0 follows the house, 0 off, above 0 on.
bool rule_on(int override_value, bool house) { return override_value < 0 ? house : override_value > 0; }

std::string allocation_line(const zorbex_route& r) {
    if (r.alloc_name.empty()) return tr("alloc: target default");
    // Only type 1 reads as a group, with an empty method shown as NetLiq; any other type with a
    // name reads as an account.
    if (r.alloc_type == 1) {
        const std::string method = r.alloc_method.empty() ? std::string("NetLiq") : r.alloc_method.str();
        return tr_text("group %s / %s", r.alloc_name.str(), method);
    }
    return tr_text("account %s", r.alloc_name.str());
}

std::string mapping_line(const zorbex_route& r, const std::map<long long, std::string>& names) {
    // An id that is missing from names, or has an empty name there, also ends as "none", just like
    // id 0.
    if (r.mapping_set_id != 0)
        if (const auto it = names.find(r.mapping_set_id); it != names.end() && !it->second.empty()) return it->second;
    return tr("mapping: none");
}

}  // namespace

int symbol_count(const std::string& list) {
    int count = 0;
    bool filled = false;
    for (const char c : list) {
        // A comma closes an entry, counted only if filled: "ES, ,NQ" gives 1 at the first comma,
        // nothing at the second.
        if (c == ',') {
            count += filled ? 1 : 0;
            filled = false;
        } else if (c != ' ' && c != '\t') {
            filled = true;
        }
    }
    // The last entry has no comma after it, so it is added here: NQ makes that list 2.
    return count + (filled ? 1 : 0);
}

std::string route_summary_short(const zorbex_route* route) {
    if (!route) return {};
    return route->bal_armed ? tr_text("size x%g    balance ratio: ON", route->multiplier)
                            : tr_text("size x%g    balance ratio: off", route->multiplier);
}

std::string route_summary(const zorbex_route* route, const std::map<long long, std::string>& mapping_names) {
    if (!route) return {};
    const zorbex_route& r = *route;
    std::vector<std::string> lines;
    lines.push_back(allocation_line(r));
    lines.push_back(tr_text("size x%g", r.multiplier));
    lines.push_back(r.bal_armed ? tr("balance ratio: ON") : tr("balance ratio: off"));
    lines.push_back(mapping_line(r, mapping_names));
    if (rule_on(r.ignore_sltp, core::actions::house_ignore_sltp())) lines.push_back(tr("SL/TP: not copied"));
    if (rule_on(r.positions_only, core::actions::house_positions_only()))
        lines.push_back(tr("pending orders: not copied"));
    // Modes other than 1 and 2 add no list line.
    if (r.list_mode == 1) lines.push_back(tr_text("whitelist: %d symbol(s)", symbol_count(r.symbol_list.str())));
    if (r.list_mode == 2) lines.push_back(tr_text("blacklist: %d symbol(s)", symbol_count(r.symbol_blacklist.str())));
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

}  // namespace core::setup
