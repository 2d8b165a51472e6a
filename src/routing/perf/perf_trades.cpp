#include "src/routing/perf/perf_trades.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace routing::perf {

namespace {

// What is left of a lot or a reversal at or below this is rounding, not a position.
constexpr double dust = 1e-12;
// "Everything": a full close closes every lot whatever its size.
constexpr double whole_queue = 1e300;

struct lot {
    uint64_t position_id = 0;  // the position of the row that opened it
    double qty = 0;
    double entry_price = 0;
    int64_t entry_time = 0;
    bool priced = false;
    std::string verdict;
    double stop = 0;
};

// The open lots of a book, oldest first. Most positions hold one lot: a vector with a moving front costs one
// allocation where a deque costs two, and a long history makes one book per position.
class lot_queue {
public:
    bool empty() const { return head_ == lots_.size(); }
    lot& front() { return lots_[head_]; }
    void push_back(lot l) { lots_.push_back(std::move(l)); }
    void pop_front() {
        ++head_;
        if (empty()) {
            lots_.clear();
            head_ = 0;
        } else if (head_ > 32 && head_ * 2 > lots_.size()) {
            lots_.erase(lots_.begin(), lots_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    auto begin() const { return lots_.begin() + static_cast<std::ptrdiff_t>(head_); }
    auto end() const { return lots_.end(); }

private:
    std::vector<lot> lots_;
    size_t head_ = 0;
};

struct book {
    bool is_long = false;
    std::string symbol;
    lot_queue lots;
};

bool usable(double price) { return std::isfinite(price) && price > 0; }

struct row_price {
    double value = 0;  // 0: no usable price
    bool from_target = false;
};

// The row's own price when it has one, else the price the target reported.
row_price price_of(const row& r) {
    if (r.price_kind != 0 && usable(r.price)) return {r.price, false};
    if (usable(r.target_price)) return {r.target_price, true};
    return {};
}

lot lot_of(const row& r, double qty) {
    const row_price p = price_of(r);
    return {static_cast<uint64_t>(r.position_id), qty, p.value, r.ts_recv_us, p.value > 0, r.verdict,
            std::isfinite(r.sl) ? r.sl : 0.0};
}

enum class action { skip, entry, partial_close, full_close, reversal };

action action_of(const row& r) {
    switch (r.kind) {
        case event_kind::open: return action::entry;
        case event_kind::modify_position: return r.entry == 0 ? action::entry : action::partial_close;
        case event_kind::position_switch: return action::reversal;
        case event_kind::close:
        case event_kind::close_by: return action::full_close;
        default: return action::skip;
    }
}

// Sets the trade's result from its prices; a result that is not finite leaves it unpriced, an R that is not
// finite leaves it without R.
void price_trade(trade& t, double stop, double multiplier) {
    const double move = (t.exit_price - t.entry_price) * (t.is_long ? 1.0 : -1.0);
    const double pnl = move * t.qty * multiplier;
    if (!std::isfinite(pnl)) {
        t.priced = false;
        return;
    }
    t.pnl = pnl;
    if (stop <= 0) return;
    const double risk = std::fabs(t.entry_price - stop);
    if (!(risk > 0) || !std::isfinite(risk)) return;
    const double r = move / risk;
    if (!std::isfinite(r)) return;
    t.risk = risk;
    t.r_multiple = r;
    t.has_r = true;
}

// The book an IBKR source's fill is netted in: its contract id, else its symbol.
fill_book contract_of(const row& r) { return {0, r.conid, r.conid != 0 ? std::string() : r.symbol}; }

// An IBKR source reports fills only, each an open under its order's perm id. The announcement of a market order at
// its submission has no price and is no entry: the fill that follows it is.
bool source_fill(const row& r) {
    return r.kind == event_kind::open && r.price_kind != price_kind::none && r.position_id != 0;
}

class builder {
public:
    builder(const multiplier_fn& multiplier, std::vector<trade>& out) : multiplier_(multiplier), out_(out) {}

    void take(const row& r) {
        const action a = action_of(r);
        if (a == action::skip || r.position_id == 0 || !std::isfinite(r.qty)) return;
        const uint64_t pid = static_cast<uint64_t>(r.position_id);
        const auto it = books_.try_emplace(pid).first;
        book& b = it->second;
        if (b.lots.empty()) {
            b.symbol = r.symbol;
            b.is_long = r.pos_is_buy;
        }
        switch (a) {
            case action::entry:
                if (r.qty > 0) b.lots.push_back(lot_of(r, r.qty));
                break;
            case action::partial_close: close(b, r, r.qty, false); break;
            case action::full_close: close(b, r, whole_queue, true); break;
            case action::reversal: reverse(b, r); break;
            case action::skip: break;
        }
        // A book without lots is what a new one would be (the next row sets its symbol and side): a long history
        // keeps only the positions still open.
        if (b.lots.empty()) books_.erase(it);
    }

    // One fill on the side of its own action (an IBKR source's rows have the position's side the same): against
    // the book's lots it closes them oldest first and opens only what is left.
    void take_fill(const row& r, const fill_book& where) {
        if (!std::isfinite(r.qty) || !(r.qty > 0)) return;
        const auto it = fills_.try_emplace(where).first;
        book& b = it->second;
        if (b.lots.empty()) {
            b.symbol = r.symbol;
            b.is_long = r.is_buy;
        }
        double rest = r.qty;
        if (b.is_long != r.is_buy) {
            double held = 0;
            for (const lot& l : b.lots) held += l.qty;
            close(b, r, rest, false);
            rest -= held;
            if (rest > dust) b.is_long = r.is_buy;
        }
        if (rest > dust) b.lots.push_back(lot_of(r, rest));
        if (b.lots.empty()) fills_.erase(it);
    }

    void open_lots(std::vector<open_lot>& out) const {
        out.clear();
        for (const auto& [pid, b] : books_) add_lots(b, out);
        for (const auto& [where, b] : fills_) add_lots(b, out);
        std::stable_sort(out.begin(), out.end(),
                         [](const open_lot& a, const open_lot& b) { return a.position_id < b.position_id; });
    }

private:
    static void add_lots(const book& b, std::vector<open_lot>& out) {
        for (const lot& l : b.lots)
            out.push_back({l.position_id, b.symbol, b.is_long, l.qty, l.entry_price, l.entry_time, l.priced});
    }

    void close(book& b, const row& r, double qty, bool all) {
        const row_price exit = price_of(r);
        double rest = qty;
        if (b.lots.empty() || !(rest > 0)) return;
        const double multiplier = multiplier_(b.symbol);
        while (!b.lots.empty() && rest > 0) {
            lot& l = b.lots.front();
            const double part = (all || l.qty <= rest) ? l.qty : rest;
            trade t;
            t.position_id = l.position_id;
            t.symbol = b.symbol;
            t.is_long = b.is_long;
            t.qty = part;
            t.entry_price = l.entry_price;
            t.entry_time = l.entry_time;
            t.exit_price = exit.value;
            t.exit_time = r.ts_recv_us;
            t.priced = l.priced && exit.value > 0;
            t.exit_from_target = exit.from_target && exit.value > 0;
            t.verdict = l.verdict;
            if (t.priced) price_trade(t, l.stop, multiplier);
            out_.push_back(std::move(t));
            l.qty -= part;
            if (!all) rest -= part;
            if (l.qty <= dust) b.lots.pop_front();
        }
    }

    void reverse(book& b, const row& r) {
        double held = 0;
        for (const lot& l : b.lots) held += l.qty;
        close(b, r, whole_queue, true);
        const double rest = r.qty - held;
        if (rest > dust) {
            b.is_long = r.pos_is_buy;
            b.lots.push_back(lot_of(r, rest));
        }
    }

    const multiplier_fn& multiplier_;
    std::vector<trade>& out_;
    std::map<uint64_t, book> books_;
    std::map<fill_book, book> fills_;
};

// The rows' indices in time order, stably: rows of the same time keep the caller's order, which decides the FIFO
// matching.
std::vector<size_t> in_time_order(const std::vector<row>& rows) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&rows](size_t a, size_t b) { return rows[a].ts_recv_us < rows[b].ts_recv_us; });
    return order;
}

}  // namespace

double multiplier_one(const std::string&) { return 1.0; }

std::vector<trade> build_trades(const std::vector<row>& rows, const multiplier_fn& multiplier,
                                std::vector<open_lot>* open) {
    // Only an IBKR source's rows carry a contract id.
    const bool per_contract = std::any_of(rows.begin(), rows.end(), [](const row& r) { return r.conid != 0; });
    std::vector<trade> trades;
    builder b(multiplier, trades);
    for (const size_t i : in_time_order(rows)) {
        const row& r = rows[i];
        if (!per_contract) b.take(r);
        else if (source_fill(r)) b.take_fill(r, contract_of(r));
    }
    if (open) b.open_lots(*open);
    return trades;
}

std::vector<trade> net_fills(const std::vector<row>& rows, const std::vector<fill_book>& books,
                             const multiplier_fn& multiplier, std::vector<open_lot>* open) {
    std::vector<trade> trades;
    builder b(multiplier, trades);
    if (books.size() == rows.size())
        for (const size_t i : in_time_order(rows)) b.take_fill(rows[i], books[i]);
    if (open) b.open_lots(*open);
    return trades;
}

std::vector<const trade*> by_exit_time(const std::vector<trade>& trades) {
    std::vector<const trade*> order;
    order.reserve(trades.size());
    for (const trade& t : trades) order.push_back(&t);
    std::stable_sort(order.begin(), order.end(),
                     [](const trade* a, const trade* b) { return a->exit_time < b->exit_time; });
    return order;
}

std::vector<curve_point> equity_curve(const std::vector<trade>& trades, bool in_r) {
    std::vector<curve_point> curve;
    double sum = 0;
    for (const trade* t : by_exit_time(trades)) {
        if (in_r ? !t->has_r : !t->priced) continue;
        sum += in_r ? t->r_multiple : t->pnl;
        curve.push_back({t->exit_time, sum});
    }
    return curve;
}

}  // namespace routing::perf
