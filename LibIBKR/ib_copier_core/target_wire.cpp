/*
 * Translates in both directions between target records and the connection's types. On the way out,
 * build_contract_order fills a contract and an order and writes the request's origin into the
 * order reference as JSON. On the way back, the order and execution converters pass that text to
 * decode_ref, which restores the uid and origin. The remaining converters copy field by field.
 * Nothing is kept between calls.
 */
#include "LibIBKR/ib_copier_core/target_wire.h"

#include "LibIBKR/ib_copier_core/Log.h"
#include "LibIBKR/ib_copier_core/OrderRef.h"

namespace zorbex {

namespace {

// One field that is set is enough: a request with only ticket 42 gets a reference, while one with
// all five at 0 or empty leaves orderRef at its default.
bool carries_origin(const order_request& r) {
    return r.source_id != 0 || r.ticket != 0 || r.position_id != 0 || !r.role.empty() || !r.custom.empty();
}

// The reference's "c": every writer hands in one JSON object, so anything else is a fault that must not reach
// the reference (and through it every report of the order).
std::string custom_object(const order_request& r) {
    if (r.custom.empty()) return {};
    // The compact form is used, not the caller's text, so spacing in the request does not reach
    // the reference.
    if (auto compact = rororudu::OrderRef::compact_object(r.custom)) return *compact;
    RORO_LOG(rororudu::logging::get(), spdlog::level::warn,
             "order reference: custom text of source {} ticket {} is not one JSON object - left out of the reference",
             r.source_id, r.ticket);
    // Only the custom part is dropped; the order keeps the rest of its origin and is still built.
    return {};
}

}  // namespace

// Optional fields are assigned only when the request uses them, so pass in fresh objects: a reused
// order would keep, say, an earlier limit price or OCA group. The request's uid, parent_uid and
// opens are not read here.
rororudu::OrderRef build_contract_order(const order_request& r, tws::Contract& contract, tws::Order& order) {
    // An id above 0 identifies the contract, so symbol, type and currency are left unset even if
    // the request has them.
    if (r.con_id > 0) {
        contract.conId = r.con_id;
        contract.exchange = r.exchange;
    } else {
        contract.symbol = r.symbol;
        contract.secType = r.sec_type;
        contract.exchange = r.exchange;
        contract.currency = r.currency;
    }
    order.action = r.action;
    order.totalQuantity = tws::Decimal(r.quantity);
    order.orderType = r.order_type;
    // Each price is set only for the types that use it: "STP" with aux_price 95 sets auxPrice to
    // 95 and leaves lmtPrice at the TWS default, which is not 0.
    if (r.order_type == "LMT" || r.order_type == "STP LMT") order.lmtPrice = r.lmt_price;
    if (r.order_type == "STP" || r.order_type == "STP LMT") order.auxPrice = r.aux_price;
    order.tif = r.tif.empty() ? "GTC" : r.tif;
    order.transmit = r.transmit;
    order.outsideRth = r.outside_rth;
    order.hidden = r.hidden;
    order.allOrNone = r.all_or_none;
    if (!r.oca_group.empty()) {
        order.ocaGroup = r.oca_group;
        order.ocaType = r.oca_type;
    }
    if (r.display_size > 0) order.displaySize = r.display_size;
    if (!r.algo_strategy.empty()) {
        order.algoStrategy = r.algo_strategy;
        order.algoId = r.algo_id;
        if (!r.algo_params.empty()) {
            // The list is created only when there are parameters; otherwise algoParams keeps its
            // default.
            order.algoParams = std::make_shared<tws::TagValueList>();
            for (const auto& [tag, value] : r.algo_params)
                order.algoParams->push_back(std::make_shared<tws::TagValue>(tag, value));
        }
    }
    if (!r.account.empty()) order.account = r.account;
    if (!r.fa_group.empty()) {
        order.faGroup = r.fa_group;
        order.faMethod = r.fa_method;
        order.faPercentage = r.fa_percentage;
    }
    rororudu::OrderRef ref;
    if (carries_origin(r)) {
        ref.source_id = r.source_id;
        ref.ticket = r.ticket;
        ref.position_id = r.position_id;
        ref.role = rororudu::order_role_from_string(r.role);
        ref.custom = custom_object(r);
        order.orderRef = ref.to_json();
    }
    return ref;
}

// Every early return leaves uid and origin untouched, so a caller that starts from a fresh record
// ends with uid 0 and an empty origin for an order that is not the copier's.
void decode_ref(const std::string& order_ref, std::int64_t& uid, order_origin& origin) {
    if (order_ref.empty()) return;
    auto ref = rororudu::OrderRef::from_json(order_ref);
    if (!ref) return;
    uid = ref->uid;
    origin.source_id = ref->source_id;
    origin.ticket = ref->ticket;
    origin.position_id = ref->position_id;
    origin.custom = ref->custom;
    // An unknown role is not written as text, so the origin's role stays as it was, empty in a
    // fresh record.
    if (ref->role != rororudu::OrderRole::UNKNOWN) origin.role = rororudu::to_string(ref->role);
}

// Prices are copied as reported; an unset marker is not turned into 0 here.
order_event order_event_of(int target_id, const rororudu::OrderStatusInfo& r) {
    order_event e;
    e.target_id = target_id;
    decode_ref(r.order_ref, e.uid, e.origin);
    e.order_id = r.order_id;
    e.perm_id = r.perm_id;
    e.status = r.status;
    e.filled = r.filled;
    e.remaining = r.remaining;
    e.avg_fill_price = r.avg_fill_price;
    e.account = r.account;
    e.order_ref = r.order_ref;
    e.why_held = r.why_held;
    e.con_id = r.con_id;
    e.symbol = r.symbol;
    e.sec_type = r.sec_type;
    e.currency = r.currency;
    e.action = r.action;
    e.total_qty = r.total_qty;
    e.lmt_price = r.lmt_price;
    e.aux_price = r.aux_price;
    return e;
}

execution_event execution_event_of(int target_id, const rororudu::ExecutionInfo& r) {
    execution_event e;
    e.target_id = target_id;
    decode_ref(r.order_ref, e.uid, e.origin);
    e.exec_id = r.exec_id;
    // These reports come from TWS, whose execution ids carry a correction number at the end.
    e.versioned_id = true;
    e.perm_id = r.perm_id;
    e.order_id = r.order_id;
    e.account = r.account;
    e.symbol = r.symbol;
    e.side = r.side;
    e.shares = r.shares;
    e.price = r.price;
    e.avg_price = r.avg_price;
    e.time = r.time;
    e.order_ref = r.order_ref;
    e.from_request = r.from_request;
    return e;
}

// Filled by position, as is position_row_of: reordering fields in either record would silently
// swap texts of the same type.
acct_value acct_value_of(const rororudu::AccountValue& v) { return acct_value{v.account, v.tag, v.value, v.currency}; }

position_row position_row_of(const rororudu::PositionInfo& p) {
    return position_row{p.account, p.con_id, p.symbol, p.sec_type, p.currency, p.position, p.avg_cost};
}

// The `request` flag is not filled here and keeps its default of false.
error_event error_event_of(int target_id, const rororudu::ErrorInfo& e) {
    return error_event{target_id, e.id, e.code, e.message};
}

contract_detail contract_detail_of(const rororudu::ContractDetail& d) {
    contract_detail c;
    c.con_id = d.con_id;
    c.symbol = d.symbol;
    c.sec_type = d.sec_type;
    c.exchange = d.exchange;
    c.currency = d.currency;
    c.local_symbol = d.local_symbol;
    c.trading_class = d.trading_class;
    c.last_trade_date = d.last_trade_date;
    c.strike = d.strike;
    c.right = d.right;
    c.multiplier = d.multiplier;
    c.long_name = d.long_name;
    c.trading_hours = d.trading_hours;
    c.time_zone_id = d.time_zone_id;
    c.min_tick = d.min_tick;
    return c;
}

}  // namespace zorbex
