/*
 * Keeps amounts in a map of currencies, each holding a map of accounts, with every method working
 * under the book's one lock. update() overwrites instead of adding, so a repeated report is not
 * counted twice. The readers search with find, so asking for an unknown currency or account does
 * not create it.
 */
#include "src/contracts/ibapi_currency_map.h"

#include <cmath>

#include "src/contracts/position_rows.h"

void ibapi_currency_map::cleanup() {
    qv_lock hold(*this);
    book.clear();
}

void ibapi_currency_map::update(const text& currency, const text& account, double amount) {
    qv_lock hold(*this);
    book[currency][account] = amount;
}

double ibapi_currency_map::get(const text& currency, const text& account, double fallback) const {
    qv_lock hold(*this);
    auto c = book.find(currency);
    if (c == book.end()) return fallback;
    auto a = c->second.find(account);
    return a == c->second.end() ? fallback : a->second;
}

double ibapi_currency_map::get_sum(const text& currency, double fallback) const {
    qv_lock hold(*this);
    auto c = book.find(currency);
    if (c == book.end()) return fallback;
    double sum = 0;
    for (const auto& entry : c->second) sum += entry.second;
    return sum;
}

void ibapi_currency_map::html_snapshot(text& out, const text& separator, double threshold) const {
    qv_lock hold(*this);
    for (const auto& c : book) {
        double total = 0;
        for (const auto& entry : c.second) total += entry.second;
        // The negated test also skips a total that is NaN; totals of 500 and -500 both pass a
        // threshold of 500.
        if (!(threshold <= std::fabs(total))) continue;
        if (!out.empty()) out.str() += separator.str();
        out.str() += size_row(c.first.str(), total);
    }
}
