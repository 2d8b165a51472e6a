/*
 * Holds each symbol's positions in a vector sorted by key, so that lookups are binary searches and
 * a copy comes out in order. Calls that touch the book take the recursive lock before using find
 * and erase, which rely on it being held; a caller that already holds lock() can still make them.
 * Only update creates a position. Single removals all go through erase, which drops an emptied
 * symbol, so empty can judge by the map alone.
 */
#include "src/routing/run/position_book.h"

#include <algorithm>
#include <cctype>

namespace routing {

namespace {

// The first position whose key is not below `key`.
std::vector<position_book::entry>::iterator at_key(std::vector<position_book::entry>& list, unsigned long long key) {
    // Needs a list sorted by key. Among keys 3, 7 and 9, asking for 8 gives the entry of 9 and
    // asking for 10 gives end, so a hit must be checked for both.
    return std::lower_bound(list.begin(), list.end(), key,
                            [](const position_book::entry& p, unsigned long long k) { return p.first < k; });
}

}  // namespace

void position_book::update(const text& symbol, unsigned long long key, bool is_buy, double lots, double sl, double tp) {
    if (key == 0 || symbol.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The negated test also treats NaN as removal. It comes before symbols_[symbol], which would
    // create an empty entry for a new symbol.
    if (!(lots > 0)) return erase(symbol, key);
    positions& list = symbols_[symbol];
    const book_position p{is_buy, lots, sl, tp};
    const auto at = at_key(list, key);
    // A new key goes in at the found place, which keeps the order: 5 lands between 3 and 9.
    if (at != list.end() && at->first == key) at->second = p;
    else list.insert(at, {key, p});
}

void position_book::keep_size(const text& symbol, unsigned long long key, bool is_buy, double sl, double tp) {
    if (key == 0 || symbol.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    book_position* p = find(symbol, key);
    if (!p) return;
    p->is_buy = is_buy;
    p->sl = sl;
    p->tp = tp;
}

void position_book::keep_bracket(const text& symbol, unsigned long long key, bool is_buy, double lots) {
    if (key == 0 || symbol.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    book_position* p = find(symbol, key);
    if (!p) return;
    // Returns at once, since p no longer points at this position after the erase.
    if (!(lots > 0)) return erase(symbol, key);
    p->is_buy = is_buy;
    p->lots = lots;
}

void position_book::get(const text& symbol, std::vector<entry>& out) const {
    // Cleared first, so an empty or unknown symbol leaves nothing from an earlier call in out.
    out.clear();
    if (symbol.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto s = symbols_.find(symbol);
    if (s == symbols_.end()) return;
    out.assign(s->second.begin(), s->second.end());
}

void position_book::remove(const text& symbol, unsigned long long key) {
    if (key == 0 || symbol.empty()) return;
    std::lock_guard<std::recursive_mutex> g(lock_);
    erase(symbol, key);
}

std::vector<position_book::text> position_book::symbols() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<text> out;
    out.reserve(symbols_.size());
    for (const auto& [symbol, positions] : symbols_) out.push_back(symbol);
    return out;
}

void position_book::remove_symbol(const text& symbol) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The reported net and the epoch stay as they are; only clear resets the one and raises the
    // other.
    symbols_.erase(symbol);
}

bool position_book::empty() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return symbols_.empty();
}

void position_book::clear() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    symbols_.clear();
    reported_net_by_symbol_.clear();
    has_reported_net_ = false;
    ++book_epoch_;
}

std::string position_book::symbol_key(const std::string& symbol) {
    // " eurusd " becomes "EURUSD", and blanks alone become an empty string. The casts to unsigned
    // char are needed because isspace and toupper are undefined for negative values.
    size_t first = 0;
    size_t last = symbol.size();
    while (first < last && std::isspace(static_cast<unsigned char>(symbol[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(symbol[last - 1]))) --last;
    std::string out = symbol.substr(first, last - first);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::map<position_book::text, double> position_book::reported_net_by_symbol() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return reported_net_by_symbol_;
}

bool position_book::has_reported_net() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return has_reported_net_;
}

void position_book::set_reported_net(std::map<text, double> net) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Replaces the whole map, so a symbol absent from net loses its earlier value. An empty map
    // still counts as a report, hence the separate flag.
    reported_net_by_symbol_ = std::move(net);
    has_reported_net_ = true;
}

uint32_t position_book::book_epoch() const {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return book_epoch_;
}

book_position* position_book::find(const text& symbol, unsigned long long key) {
    auto s = symbols_.find(symbol);
    if (s == symbols_.end()) return nullptr;
    const auto p = at_key(s->second, key);
    return p == s->second.end() || p->first != key ? nullptr : &p->second;
}

void position_book::erase(const text& symbol, unsigned long long key) {
    auto s = symbols_.find(symbol);
    if (s == symbols_.end()) return;
    const auto p = at_key(s->second, key);
    if (p != s->second.end() && p->first == key) s->second.erase(p);
    // Comes last, because it destroys the vector that p points into.
    if (s->second.empty()) symbols_.erase(s);
}

}  // namespace routing
