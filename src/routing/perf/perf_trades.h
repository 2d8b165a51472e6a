#pragma once
// A source's ledger rows turned into closed trades: FIFO lots per source position id, each closing row closing the
// oldest lots first. An IBKR source (its rows carry a contract id) keeps its orders' perm ids as position ids and
// reports every fill as an open: its fills are netted per contract instead (the contract id, else the symbol), a fill
// against the held side closing the oldest lots first and opening only what is left, and a row without a price (a
// market order announced before its fill) is no entry. The same netting takes fills in books the caller names
// (net_fills). Results come in money (price difference x quantity x the symbol's multiplier, at the source's
// own prices) and in R (price difference over the distance to the stop loss the lot was opened with).
//
// Pure computation on the caller's thread: no file, no lock, no clock. Rows are sorted as indices, trades as pointers,
// stably, so rows of the same time keep the ledger's order, which decides the FIFO matching.
//
// No figure is ever infinite or NaN: a price counts only when it is finite and above 0, a stop only when finite, a
// row with a quantity that is not finite is skipped, and a trade whose result or R still comes out not finite (huge
// finite prices) is left unpriced or without R.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/routing/perf/perf_ledger.h"

namespace routing::perf {

struct trade {
    uint64_t position_id = 0;
    std::string symbol;
    bool is_long = false;
    double qty = 0;
    double entry_price = 0;  // 0 when the entry had no usable price
    int64_t entry_time = 0;
    double exit_price = 0;   // 0 when the exit had no usable price
    int64_t exit_time = 0;
    bool priced = false;     // entry and exit both priced: only then is pnl meaningful
    bool exit_from_target = false;
    double pnl = 0;
    std::string verdict;     // the ledger verdict of the row that opened the lot
    double risk = 0;
    double r_multiple = 0;
    bool has_r = false;
};

struct open_lot {
    uint64_t position_id = 0;
    std::string symbol;
    bool is_long = false;
    double qty = 0;
    double entry_price = 0;
    int64_t entry_time = 0;
    bool priced = false;
};

struct curve_point {
    int64_t time_us = 0;
    double value = 0;
};

// The trades of one source, as handed to the ranking.
struct source_trades {
    int64_t source_id = 0;
    std::string name;
    std::vector<trade> trades;
};

using multiplier_fn = std::function<double(const std::string& symbol)>;

double multiplier_one(const std::string& symbol);

// The closed trades in the order they were closed (by closing row, oldest lot first); a trade's position id is the
// one of the row that opened its lot. When `open` is given it is emptied and receives the lots still open, in
// ascending position id, oldest first.
std::vector<trade> build_trades(const std::vector<row>& rows, const multiplier_fn& multiplier,
                                std::vector<open_lot>* open = nullptr);

// The book a fill is netted in: fills net against each other only within one book.
struct fill_book {
    int64_t scope = 0;   // what keeps books of one id apart (the order book: the target); 0 for none
    int64_t id = 0;      // the position or the contract
    std::string symbol;  // names the book where no id does
    friend auto operator<=>(const fill_book&, const fill_book&) = default;
};

// Rows that are each one fill, on the side of its own action (`is_buy`), netted in `books[i]` for `rows[i]`, in time
// order as build_trades takes rows: a fill on the side its book holds adds a lot; one against it closes the oldest
// lots first at its price (a lot larger than what is left is split) and opens only the excess, on its own side. A
// row whose quantity is not finite and above 0 is no fill. Trades and open lots as build_trades gives them; with
// another number of books than rows nothing is netted (no trades, no open lots).
std::vector<trade> net_fills(const std::vector<row>& rows, const std::vector<fill_book>& books,
                             const multiplier_fn& multiplier, std::vector<open_lot>* open = nullptr);

// The cumulative result by exit time (stable): the trades with R in R, else the priced trades in money. One point
// per kept trade, none for the start.
std::vector<curve_point> equity_curve(const std::vector<trade>& trades, bool in_r);

// The trades' pointers sorted stably by exit time.
std::vector<const trade*> by_exit_time(const std::vector<trade>& trades);

}  // namespace routing::perf
