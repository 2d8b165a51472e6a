#pragma once
// The three texts a source reports about itself: the position report and the net report ("SYMBOL=lots" items
// joined by "^") and the order list (ticket numbers joined by "^"). Symbols are kept as received; `symbol_key` is
// the one form in which they are compared with the book, the order registry and the connectors.
#include <map>
#include <set>
#include <string>

namespace sync_reports {

// Trimmed of blanks at both ends, upper case.
std::string symbol_key(const std::string& symbol);

// Items without "=", with an empty symbol or empty altogether are skipped; the lots are read as a floating number
// (leading blanks allowed, trailing characters ignored, unreadable reads 0). A symbol given twice: the later item.
std::map<std::string, double> parse_positions(const std::string& report);
// The same items, the lots of one symbol text added up.
std::map<std::string, double> parse_net(const std::string& report);
// The distinct tickets of 1 or more; other items are ignored.
std::set<long long> parse_orders(const std::string& list);

}  // namespace sync_reports
