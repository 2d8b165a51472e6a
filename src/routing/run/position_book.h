#pragma once
// The source position book: per symbol, the source's open positions as its events describe them (side, lots,
// stop loss, take profit), so that the planner sees the whole position on a symbol and the flatten step sees when
// the source is flat. Each source holds one; it lives in memory only.
//
// Invariants: no symbol entry is ever empty (removing a symbol's last position removes the symbol); no position
// has key 0 or an empty symbol (calls with either are ignored without taking the lock); a stored position has lots
// above 0. Every operation takes the book lock for its whole duration; get copies out, so callers work unlocked.
// The state of the source's position reports lives beside the positions under the same lock.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "liball/std/gtstring.h"

namespace routing {

struct book_position {
    bool is_buy = false;
    // Open size in the source's units.
    double lots = 0;
    // 0 = none.
    double sl = 0;
    double tp = 0;
};

class position_book {
public:
    using text = gtstring<char>;
    using entry = std::pair<unsigned long long, book_position>;

    // Sets a position; lots 0 or below removes it.
    void update(const text& symbol, unsigned long long key, bool is_buy, double lots, double sl, double tp);
    // A known position takes the side and levels and keeps its lots; an unknown one is not created.
    void keep_size(const text& symbol, unsigned long long key, bool is_buy, double sl, double tp);
    // A known position takes the side and lots and keeps its levels; lots 0 or below removes it.
    void keep_bracket(const text& symbol, unsigned long long key, bool is_buy, double lots);
    // Replaces out with the symbol's positions in ascending key order.
    void get(const text& symbol, std::vector<entry>& out) const;
    void remove(const text& symbol, unsigned long long key);
    // The symbols held, in order.
    std::vector<text> symbols() const;
    // Removes the symbol with every position it holds.
    void remove_symbol(const text& symbol);
    // No symbol held.
    bool empty() const;
    // Empties the book and the report state and raises the epoch.
    void clear();

    // The source's position reports: net lots per symbol as last reported, and whether any report came.
    std::map<text, double> reported_net_by_symbol() const;
    // A symbol as the reported net keys it: without surrounding blanks, in upper case.
    static std::string symbol_key(const std::string& symbol);
    bool has_reported_net() const;
    void set_reported_net(std::map<text, double> net);
    // Grows by one with every clear, so that a reader can tell that the book was cleared since it looked.
    uint32_t book_epoch() const;
    // The book lock, for the report handling that works on the book and its report state together.
    std::recursive_mutex& lock() const { return lock_; }

private:
    // A symbol's positions in ascending key order, kept in one block: every event of the symbol copies them all
    // out, and a tree of a hundred positions cost a cache miss per node each time.
    using positions = std::vector<entry>;

    // Under the lock.
    book_position* find(const text& symbol, unsigned long long key);
    void erase(const text& symbol, unsigned long long key);

    mutable std::recursive_mutex lock_;
    std::map<text, positions> symbols_;
    std::map<text, double> reported_net_by_symbol_;
    bool has_reported_net_ = false;
    uint32_t book_epoch_ = 0;
};

}  // namespace routing
