/*
 * Translates a source's orders and fills into routing events. Both order builders start from
 * base_event, which sets identity, side, size and algorithm, then add kind, type and prices; the
 * fill builder sets up its event alone. All three use the perm id as ticket and as position id. No
 * builder calls source_order_restable, so an order that cannot rest still yields an event.
 */
#include "src/routing/events/source_order_events.h"

namespace routing {

namespace {

// The pending type, price, stop-limit price and price kind of a TWS order type; none of the three: market, no
// price, price kind none.
struct order_shape {
    int32_t mt_type = otype::mkt;
    double price = 0;
    double stop_limit_price = 0;
    int32_t pkind = price_kind::none;
};

order_shape shape_of(const source_order_view& v) {
    if (v.order_type == "LMT") return {otype::lmt, v.lmt_price, 0, price_kind::limit};
    if (v.order_type == "STP") return {otype::stp, v.aux_price, 0, price_kind::stop};
    // The trigger becomes the price and the limit the stop-limit price: aux 105 with limit 106
    // gives price 105, stop_limit_price 106.
    if (v.order_type == "STP LMT") return {otype::stplmt, v.aux_price, v.lmt_price, price_kind::stop};
    return {};
}

// The members both builders set alike.
mt_event base_event(const source_order_view& v, uint64_t source_id) {
    mt_event e;
    e.source = source_id;
    e.ticket = static_cast<uint64_t>(v.perm_id);
    e.position_id = static_cast<uint64_t>(v.perm_id);
    e.symbol = v.symbol;
    e.conid = v.conid;
    e.entry = 0;
    e.mode = account_mode::hedging;
    e.is_buy = e.position_is_buy = v.action == "BUY";
    e.lots = e.position_lots = v.quantity;
    e.tif = v.tif;
    e.outside_rth = v.outside_rth;
    e.algo = v.algo;
    return e;
}

}  // namespace

bool source_order_restable(const source_order_view& v) {
    // Negated so that a NaN quantity is refused along with zero and negative ones.
    if (!(v.quantity > 0)) return false;
    if (v.order_type == "LMT") return v.lmt_price > 0;
    if (v.order_type == "STP") return v.aux_price > 0;
    if (v.order_type == "STP LMT") return v.lmt_price > 0 && v.aux_price > 0;
    return false;
}

mt_event event_from_source_order_view(const source_order_view& v, uint64_t source_id, bool cancel) {
    mt_event e = base_event(v, source_id);
    const order_shape s = shape_of(v);
    e.kind = cancel ? event_kind::cancel_pending : event_kind::modify_pending;
    e.mt_type = s.mt_type;
    e.price = s.price;
    e.stop_limit_price = s.stop_limit_price;
    // A cancel keeps the price itself but not its kind; a price of 0 or below also loses its kind.
    e.pkind = cancel || !(s.price > 0) ? price_kind::none : s.pkind;
    // A negative parent becomes 0 instead of wrapping to a huge unsigned ticket.
    e.parent_ticket = v.parent >= 1 ? static_cast<uint64_t>(v.parent) : 0;
    // A negative amount, meaning not known, is passed on too; only 0 leaves the event's default.
    if (cancel && v.filled != 0) e.order_filled = v.filled;
    return e;
}

mt_event event_from_source_market_view(const source_order_view& v, uint64_t source_id) {
    mt_event e = base_event(v, source_id);
    e.kind = event_kind::open;
    e.mt_type = otype::mkt;
    e.pkind = price_kind::none;
    e.ib_mkt_phase = 1;
    return e;
}

mt_event event_from_source_fill_view(const source_fill_view& v, uint64_t source_id) {
    mt_event e;
    e.source = source_id;
    e.ticket = e.position_id = static_cast<uint64_t>(v.perm_id);
    e.symbol = v.symbol;
    e.conid = v.conid;
    e.kind = event_kind::open;
    e.entry = 0;
    e.mode = account_mode::hedging;
    e.is_buy = e.position_is_buy = v.side == "BOT";
    e.lots = e.position_lots = v.shares;
    e.price = v.price;
    e.pkind = v.price > 0 ? price_kind::fill : price_kind::none;
    e.mt_type = otype::mkt;
    // A total below this fill's own shares cannot include them, so it is dropped: 100 shares with
    // a total of 40 keep the default, with 300 they carry 300.
    if (v.order_filled > 0 && v.order_filled >= v.shares) e.order_filled = v.order_filled;
    return e;
}

}  // namespace routing
