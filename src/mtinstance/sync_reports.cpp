/*
 * Turns the "^"-joined texts of a source into maps of lots by symbol and a set of tickets.
 * items_of cuts the text for all three parsers; positions and net share parse_items and differ
 * only in how a repeated symbol is treated. Symbols stay as received, so callers must pass them
 * through symbol_key before comparing.
 */
#include "src/mtinstance/sync_reports.h"

#include <cctype>
#include <cstdlib>
#include <functional>

#include "src/routing/run/position_book.h"

namespace sync_reports {

namespace {

// Calls `each` with every "^"-separated item.
void items_of(const std::string& text, const std::function<void(const std::string&)>& each) {
    // "A^^B" yields "A", an empty item and "B", and an empty text yields one empty item; the
    // callers drop the empty ones.
    size_t from = 0;
    for (;;) {
        const size_t end = text.find('^', from);
        each(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return;
        from = end + 1;
    }
}

// One "SYMBOL=lots" item; false when it carries no symbol.
bool split_item(const std::string& item, std::string& symbol, double& lots) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    symbol = item.substr(0, eq);
    lots = std::strtod(item.c_str() + eq + 1, nullptr);
    return true;
}

// The items of a report; a symbol given twice: the later one, or the sum.
std::map<std::string, double> parse_items(const std::string& report, bool sum) {
    std::map<std::string, double> out;
    items_of(report, [&](const std::string& item) {
        std::string symbol;
        double lots = 0;
        if (!split_item(item, symbol, lots)) return;
        // "X=1^X=2" gives 3 when summing and 2 otherwise; a new symbol starts at 0.
        if (sum) out[symbol] += lots;
        else out[symbol] = lots;
    });
    return out;
}

}  // namespace

std::string symbol_key(const std::string& symbol) { return routing::position_book::symbol_key(symbol); }

std::map<std::string, double> parse_positions(const std::string& report) { return parse_items(report, false); }

std::map<std::string, double> parse_net(const std::string& report) { return parse_items(report, true); }

std::set<long long> parse_orders(const std::string& list) {
    std::set<long long> out;
    items_of(list, [&](const std::string& item) {
        // Text that is no number reads 0 and fails the test below, while "12x" reads 12.
        const long long ticket = std::strtoll(item.c_str(), nullptr, 10);
        if (ticket >= 1) out.insert(ticket);
    });
    return out;
}

}  // namespace sync_reports
