/*
 * Keeps pending orders and open positions in two vectors and turns each accepted operation into
 * the trade messages that report it. An operation first checks account kind, lookup and volume,
 * and returns an empty outcome before anything has changed if one does not fit. A message is a
 * snapshot filled by base() or about(), so taking it before or after the change decides which
 * state it reports. Orders and positions draw on one ticket counter, so a filled order can keep
 * its number as a position id. Pointers into the vectors do not survive an insertion or removal,
 * hence the copies made before those steps.
 */
#include "tests/support/sim_ea/book.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>

#include "tests/support/sim_ea/json_writer.h"

namespace sim_ea {

namespace {

// Volumes are kept to eight decimals, so that 0.3 - 0.1 leaves exactly the 0.2 a terminal would show.
double volume(double lots) { return std::round(lots * 1e8) / 1e8; }

bool market(int type) { return type == 0 || type == 1; }
// Relies on the numbering of order types: even ones buy, odd ones sell, so a buy stop (4) gives 0
// and a sell stop (5) gives 1.
int side_of(int type) { return type % 2; }

// The shortest text that reads back as the same double: 0.2 gives "0.2" and 1.0 gives "1". Such
// text fits well within 64 characters, so the error code is not looked at.
std::string shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

// The previous position type goes out twice, as "potv" and as "pitv"; fields an operation did not
// set go out with their defaults of -1, 0 or empty text.
std::string trade::json() const {
    return json_object()
        .integer("msgt", 4)
        .integer("cpym", copy_mode)
        .integer("ti", time)
        .text("sbl", symbol)
        .integer("trans", trans)
        .integer("ot", order_type)
        .integer("os", order_state)
        .uinteger("deal", deal)
        .integer("dt", deal_type)
        .integer("det", deal_entry)
        .uinteger("tck", ticket)
        .uinteger("pid", position)
        .uinteger("pidb", close_by)
        .uinteger("pidv", other_position)
        .integer("pot", position_type)
        .integer("potv", position_type_before)
        .integer("pitv", position_type_before)
        .number("lots", lots)
        .number("pop", open_price)
        .number("pos", position_lots)
        .number("posv", position_lots_before)
        .number("price", price)
        .number("lmt", limit)
        .number("stp", stop)
        .number("sl", sl)
        .number("tp", tp)
        .integer("mgc", magic)
        .integer("exp", expiry)
        .text("cnt", comment)
        .str();
}

// The version is not checked here. With a value other than 4, 5 or 54 every operation is refused.
book::book(int mt_version) : version_(mt_version) {}

const order* book::find_order(uint64_t ticket) const {
    for (const auto& o : orders_)
        if (o.ticket == ticket) return &o;
    return nullptr;
}

const position* book::find_position(uint64_t id) const {
    for (const auto& p : positions_)
        if (p.id == id) return &p;
    return nullptr;
}

// Returns the first match. Under netting that is the sole one, because deal_for() adds a position
// just when this finds none; a hedging book can hold several per symbol and has to be searched by
// id.
const position* book::position_of(const std::string& symbol) const {
    for (const auto& p : positions_)
        if (p.symbol == symbol) return &p;
    return nullptr;
}

// The cast is sound because these two run on a non-const book, whose elements are not const. The
// pointer holds until the next insertion into or removal from the vector.
order* book::order_ref(uint64_t ticket) { return const_cast<order*>(find_order(ticket)); }
position* book::position_ref(uint64_t id) { return const_cast<position*>(find_position(id)); }

bool book::remove_order(uint64_t ticket) {
    const auto it = std::find_if(orders_.begin(), orders_.end(), [&](const order& o) { return o.ticket == ticket; });
    if (it == orders_.end()) return false;
    orders_.erase(it);
    return true;
}

bool book::remove_position(uint64_t id) {
    const auto it = std::find_if(positions_.begin(), positions_.end(), [&](const position& p) { return p.id == id; });
    if (it == positions_.end()) return false;
    positions_.erase(it);
    return true;
}

std::string book::ords() const {
    std::string out;
    for (const auto& o : orders_) {
        if (!out.empty()) out += '^';
        out += std::to_string(o.ticket);
    }
    return out;
}

std::string book::net() const {
    std::map<std::string, double> sums;
    for (const auto& p : positions_) sums[p.symbol] += p.type == 0 ? p.lots : -p.lots;
    std::string out;
    for (const auto& [symbol, lots] : sums) {
        if (!out.empty()) out += '^';
        out += symbol + "=" + shortest(volume(lots));
    }
    return out;
}

trade book::base(const std::string& symbol, int trans) const {
    trade t;
    t.time = static_cast<long long>(std::time(nullptr));
    t.symbol = symbol;
    t.trans = trans;
    return t;
}

trade book::about(const order& o, int trans, int state) const {
    trade t = base(o.symbol, trans);
    t.order_type = o.type;
    t.order_state = state;
    t.ticket = o.ticket;
    t.lots = o.lots;
    t.price = o.price;
    // For stop-limit types (6 and 7) the order's price is the trigger, so it is repeated as the
    // stop, and the limit price comes from stop_limit.
    if (o.type >= 6) {
        t.stop = o.price;
        t.limit = o.stop_limit;
    }
    t.sl = o.sl;
    t.tp = o.tp;
    t.magic = o.magic;
    t.comment = o.comment;
    return t;
}

// Reports type and volume as both the "before" and the "after" values. A caller that changes the
// position has to choose whether to call this before or after doing so.
trade book::about(const position& p, int trans) const {
    trade t = base(p.symbol, trans);
    if (version_ == 4) {
        // A MetaTrader 4 position is its market order.
        t.order_type = p.type;
        t.order_state = 4;
        t.ticket = p.id;
        t.lots = p.lots;
    } else {
        t.position = p.id;
        t.position_type = t.position_type_before = p.type;
        t.position_lots = t.position_lots_before = p.lots;
    }
    t.price = t.open_price = p.price;
    t.sl = p.sl;
    t.tp = p.tp;
    t.magic = p.magic;
    t.comment = p.comment;
    return t;
}

// ---- MetaTrader 4 -------------------------------------------------------------------------------------------

outcome book::mt4_open(const order_request& r) {
    // The volume is tested after rounding, so a request of 0.000000001 lots counts as zero and is
    // refused.
    if (version_ != 4 || r.type < 0 || r.type > 5 || volume(r.lots) <= 0) return {};
    const uint64_t ticket = next_ticket();
    if (market(r.type)) {
        positions_.push_back({ticket, r.symbol, r.type, volume(r.lots), r.price, r.sl, r.tp, r.magic, r.comment});
        return {ticket, {about(positions_.back(), 90)}};
    }
    orders_.push_back({ticket, r.symbol, r.type, volume(r.lots), r.price, 0, r.sl, r.tp, r.magic, r.comment});
    return {ticket, {about(orders_.back(), 90, 1)}};
}

outcome book::mt4_modify(uint64_t ticket, double price, double sl, double tp) {
    if (version_ != 4) return {};
    // For an open position the price argument is ignored; just the stop loss and take profit
    // change.
    if (position* p = position_ref(ticket)) {
        p->sl = sl;
        p->tp = tp;
        return {ticket, {about(*p, 91)}};
    }
    if (order* o = order_ref(ticket)) {
        o->price = price;
        o->sl = sl;
        o->tp = tp;
        return {ticket, {about(*o, 91, 1)}};
    }
    return {};
}

outcome book::mt4_fill(uint64_t ticket, double price) {
    const order* o = version_ == 4 ? find_order(ticket) : nullptr;
    if (!o) return {};
    // A copy, because remove_order() erases the element that o points to.
    const order filled = *o;
    remove_order(ticket);
    positions_.push_back({ticket, filled.symbol, side_of(filled.type), filled.lots, price, filled.sl, filled.tp,
                          filled.magic, filled.comment});
    return {ticket, {about(positions_.back(), 91)}};
}

outcome book::mt4_close(uint64_t ticket, double lots, double price) {
    if (version_ != 4) return {};
    // A pending order is deleted whole: lots and price play no part, and the message carries state
    // 2, canceled.
    if (const order* o = find_order(ticket)) {
        trade t = about(*o, 92, 2);
        remove_order(ticket);
        return {ticket, {t}};
    }
    position* p = position_ref(ticket);
    // Zero or negative lots mean the whole position. A volume above what is open is refused below,
    // not cut down to fit.
    const double closed = volume(lots <= 0 && p ? p->lots : lots);
    if (!p || closed <= 0 || closed > p->lots) return {};
    trade t = about(*p, 92);
    t.lots = closed;
    t.price = price;
    // Exact comparison works because both volumes have been rounded to the same eight decimals.
    if (closed == p->lots) {
        remove_position(ticket);
        return {ticket, {t}};
    }
    // MetaTrader 4 keeps the rest of a partly closed order under a new ticket.
    position rest = *p;
    // Closing 0.1 of 0.3 lots under ticket 100001, with 100002 next, reports 0.1 closed on 100001
    // with the comment "to #100002" and leaves 0.2 under 100002 with "from #100001". The
    // position's former comment is replaced in both.
    rest.id = next_ticket();
    rest.lots = volume(p->lots - closed);
    rest.comment = "from #" + std::to_string(ticket);
    t.comment = "to #" + std::to_string(rest.id);
    remove_position(ticket);
    positions_.push_back(rest);
    return {rest.id, {t}};
}

// ---- MetaTrader 5 netting -----------------------------------------------------------------------------------

outcome book::net_deal(const std::string& symbol, int side, double lots, double price, long long magic,
                       const std::string& comment) {
    if (version_ != 5 || (side != 0 && side != 1) || volume(lots) <= 0) return {};
    return deal_for(next_ticket(), symbol, side, lots, price, magic, comment);
}

// Shared by net_deal() and pending_fill(), which check account kind and volume beforehand. The
// deal opens, enlarges, reduces, closes or reverses the symbol's position, depending on its side
// and size.
outcome book::deal_for(uint64_t order_ticket, const std::string& symbol, int side, double lots, double price,
                       long long magic, const std::string& comment) {
    const double size = volume(lots);
    trade t = base(symbol, 6);
    t.order_type = side;
    t.order_state = 4;
    t.deal = next_deal();
    t.deal_type = side;
    t.ticket = order_ticket;
    t.lots = size;
    t.price = price;
    t.magic = magic;
    t.comment = comment;

    position* p = const_cast<position*>(position_of(symbol));
    if (!p) {
        // The new position takes the opening order's ticket as its id and keeps it through later
        // deals, even a reversal. The "before" fields of the message stay at their defaults, as
        // there was no position.
        positions_.push_back({order_ticket, symbol, side, size, price, 0, 0, magic, comment});
        t.deal_entry = 0;
        t.position = order_ticket;
        t.position_type = side;
        t.position_lots = size;
        t.open_price = price;
        return {order_ticket, {t}};
    }
    // Kept apart from p, since the id is still needed after a full close has erased the position.
    const uint64_t id = p->id;
    t.position = id;
    t.position_type_before = p->type;
    t.position_lots_before = p->lots;
    t.sl = p->sl;
    t.tp = p->tp;
    if (p->type == side) {
        // The volume-weighted average price, which needs the old volume and so comes before the
        // volume is updated: 3 lots at 1.10 plus 1 lot at 1.20 give 4.5 / 4 = 1.125. volume()
        // serves here to round the price to eight decimals.
        p->price = volume((p->price * p->lots + price * size) / (p->lots + size));
        p->lots = volume(p->lots + size);
        t.deal_entry = 0;
    } else if (size < p->lots) {
        // A reduction leaves the open price as it was.
        p->lots = volume(p->lots - size);
        t.deal_entry = 1;
    } else if (size == p->lots) {
        t.deal_entry = 1;
        // Read before the removal. Position type and volume keep their defaults of -1 and 0, which
        // tells the receiver that no position is left.
        t.open_price = p->price;
        remove_position(id);
        return {id, {t}};
    } else {
        // Selling 0.3 against a buy of 0.1 leaves a sell of 0.2 opened at the deal's price. The
        // subtraction has to use the old volume.
        p->lots = volume(size - p->lots);
        p->type = side;
        p->price = price;
        t.deal_entry = 2;
    }
    t.position_type = p->type;
    t.position_lots = p->lots;
    t.open_price = p->price;
    return {id, {t}};
}

outcome book::net_position_change(const std::string& symbol, double sl, double tp) {
    position* p = version_ == 5 ? const_cast<position*>(position_of(symbol)) : nullptr;
    if (!p) return {};
    // Both levels are overwritten, so passing 0 for one clears it.
    p->sl = sl;
    p->tp = tp;
    return {p->id, {about(*p, 9)}};
}

// ---- MetaTrader 5 hedging -----------------------------------------------------------------------------------

outcome book::hedge_open(const order_request& r) {
    if (version_ != 54 || !market(r.type) || volume(r.lots) <= 0) return {};
    const uint64_t ticket = next_ticket();
    positions_.push_back({ticket, r.symbol, r.type, volume(r.lots), r.price, r.sl, r.tp, r.magic, r.comment});
    // The opening order is added before any position exists: no position id, no position volume.
    const order opening{ticket, r.symbol, r.type, volume(r.lots), r.price, 0, r.sl, r.tp, r.magic, r.comment};
    return {ticket, {about(opening, 0, 4)}};
}

outcome book::hedge_close(uint64_t position_id, double lots, double price) {
    position* p = version_ == 54 ? position_ref(position_id) : nullptr;
    const double closed = volume(lots <= 0 && p ? p->lots : lots);
    if (!p || closed <= 0 || closed > p->lots) return {};
    // Taken before the volume changes, so "pos" carries what was open before the close: closing
    // 0.1 of a 0.3 buy reports lots 0.1, pos 0.3 and order type 1. The remaining 0.2 stays under
    // the same id, unlike in mt4_close().
    trade t = about(*p, 0);
    t.order_type = 1 - p->type;
    t.order_state = 4;
    t.ticket = next_ticket();
    t.lots = closed;
    t.price = price;
    if (closed == p->lots) remove_position(position_id);
    else p->lots = volume(p->lots - closed);
    return {position_id, {t}};
}

outcome book::hedge_close_by(uint64_t position_id, uint64_t opposite_id) {
    position* p = version_ == 54 ? position_ref(position_id) : nullptr;
    position* q = version_ == 54 ? position_ref(opposite_id) : nullptr;
    // Refuses a position paired with itself, different symbols and two positions on the same side.
    if (!p || !q || p == q || p->symbol != q->symbol || p->type == q->type) return {};
    const double closed = std::min(p->lots, q->lots);
    trade t = about(*p, 0);
    t.order_type = 8;
    t.order_state = 4;
    t.ticket = next_ticket();
    t.close_by = opposite_id;
    t.lots = closed;
    t.price = q->price;
    t.sl = t.tp = 0;
    t.comment = "close hedge by #" + std::to_string(opposite_id);
    // Both remainders are computed before either position is touched, because a removal makes p
    // and q unusable. With 0.5 against 0.2, 0.3 stays in the first position and the second goes;
    // equal volumes remove both.
    const double p_left = volume(p->lots - closed);
    const double q_left = volume(q->lots - closed);
    if (q_left > 0) q->lots = q_left;
    else remove_position(opposite_id);
    // Looked up again by id, since removing the opposite position may have shifted this one in the
    // vector.
    if (p_left > 0) position_ref(position_id)->lots = p_left;
    else remove_position(position_id);
    return {position_id, {t}};
}

outcome book::hedge_position_change(uint64_t position_id, double sl, double tp) {
    position* p = version_ == 54 ? position_ref(position_id) : nullptr;
    if (!p) return {};
    p->sl = sl;
    p->tp = tp;
    return {position_id, {about(*p, 9)}};
}

// ---- MetaTrader 5 pending orders ----------------------------------------------------------------------------

outcome book::pending_add(const order_request& r) {
    // Unlike mt4_open(), this takes the stop-limit types 6 and 7 and refuses market orders.
    if ((version_ != 5 && version_ != 54) || r.type < 2 || r.type > 7 || volume(r.lots) <= 0) return {};
    const uint64_t ticket = next_ticket();
    orders_.push_back(
        {ticket, r.symbol, r.type, volume(r.lots), r.price, r.stop_limit, r.sl, r.tp, r.magic, r.comment});
    return {ticket, {about(orders_.back(), 0, 1)}};
}

outcome book::pending_update(uint64_t ticket, double price, double sl, double tp, bool cancel_requested) {
    order* o = version_ == 5 || version_ == 54 ? order_ref(ticket) : nullptr;
    if (!o) return {};
    // A cancel request leaves the order unchanged and in the book, ignoring the new values; it is
    // reported with state 9 and the order goes with pending_delete(). A stop-limit order's limit
    // price is not altered in either case.
    if (!cancel_requested) {
        o->price = price;
        o->sl = sl;
        o->tp = tp;
    }
    return {ticket, {about(*o, 1, cancel_requested ? 9 : 1)}};
}

outcome book::pending_delete(uint64_t ticket) {
    const order* o = version_ == 5 || version_ == 54 ? find_order(ticket) : nullptr;
    if (!o) return {};
    // Built before the removal, while o still points to the order.
    trade t = about(*o, 2, 2);
    remove_order(ticket);
    return {ticket, {t}};
}

outcome book::pending_fill(uint64_t ticket, double price) {
    const order* o = version_ == 5 || version_ == 54 ? find_order(ticket) : nullptr;
    if (!o) return {};
    const order filled = *o;
    // State 4 (filled) distinguishes this removal from the canceled one in pending_delete().
    trade removed = about(filled, 2, 4);
    remove_order(ticket);
    if (version_ == 54) {
        // The order leaves the book with the volume of the position it opened.
        removed.position_lots = filled.lots;
        removed.position_type = side_of(filled.type);
        positions_.push_back({ticket, filled.symbol, side_of(filled.type), filled.lots, price, filled.sl, filled.tp,
                              filled.magic, filled.comment});
        return {ticket, {removed}};
    }
    // The outcome's ticket is the position's id, which differs from the order's ticket when the
    // symbol already had a position.
    outcome deal =
        deal_for(ticket, filled.symbol, side_of(filled.type), filled.lots, price, filled.magic, filled.comment);
    // The order's deletion goes in front, so the receiver sees the order leave before the deal it
    // caused.
    deal.trades.insert(deal.trades.begin(), removed);
    return deal;
}

}  // namespace sim_ea
