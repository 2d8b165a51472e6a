#pragma once
// The two texts of a connector cell of the routing matrix: a one-line summary shown in the cell and a several-line
// summary shown when the pointer rests on it. Core thread (they read the house copy rules for the overrides that
// follow the house).
#include <map>
#include <string>

struct zorbex_route;

namespace core::setup {

// "size x<multiplier>    balance ratio: ON|off"; empty for no connector.
std::string route_summary_short(const zorbex_route* route);
// Allocation, size, balance ratio, mapping table (by the names of mapping_names()), stop loss and take profit or
// pending orders when they are not copied, and the symbol list; lines joined by "\n"; empty for no connector.
std::string route_summary(const zorbex_route* route, const std::map<long long, std::string>& mapping_names);

// Entries of a comma-separated symbol list: those holding something other than blanks and tabs.
int symbol_count(const std::string& list);

}  // namespace core::setup
