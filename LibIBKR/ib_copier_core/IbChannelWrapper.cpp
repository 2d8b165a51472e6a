/*
 * Takes the callbacks of one TWS socket and hands them on to the connection object's hooks, as a
 * filled record or as plain arguments. Each call runs from start to end on the thread that
 * delivers the message, and nothing is kept between calls: the members are the target object, the
 * role and the client id set at construction. Results that arrive in pieces, such as contracts,
 * executions and positions, go on one by one, followed by their end callback. What belongs
 * together is therefore collected behind the hooks, not here.
 */
#include "LibIBKR/ib_copier_core/IbChannelWrapper.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "LibIBKR/ib_copier_core/Log.h"
#include "LibIBKR/ib_copier_core/RoRoruduApi.h"
#include "LibIBKR/ib_copier_core/wire_text.h"

namespace rororudu {

namespace {

// An unset quantity becomes 0, after which a record cannot tell "not sent" from a real zero;
// openOrder keeps that difference in filled_known.
double qty(tws::Decimal d) { return d.isSet() ? d.value() : 0.0; }
double price(double p) { return price_unset(p) ? 0.0 : p; }
// For a future with symbol "ES" and local symbol "ESZ5" this gives "ESZ5". The reference points
// into the contract and lives only as long as it does.
const std::string& local_or_symbol(const tws::Contract& c) { return c.localSymbol.empty() ? c.symbol : c.localSymbol; }

}  // namespace

// Parses with strtod and then checks that nothing but blanks follows. "1234.5 " gives 1234.5,
// while "12abc" stops behind the 12 and gives 0, not 12.
double account_value_number(const std::string& text) {
    if (text.empty()) return 0;
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would turn a good
    // number into 0.
    errno = 0;
    const double v = std::strtod(begin, &end);
    // Three ways to fail: no number at the start, a value out of range such as "1e999", and the
    // words "inf" and "nan", which strtod accepts as numbers.
    if (end == begin || errno == ERANGE || !std::isfinite(v)) return 0;
    for (const char* p = end; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    // strtod stops at a NUL byte; a text that goes on behind one is not a number.
    if (static_cast<std::size_t>(end - begin) + std::char_traits<char>::length(end) != text.size()) return 0;
    return v;
}

void IbChannelWrapper::connectAck() {}

// The answer to the time request of IbChannel::probe_liveness. The probe watches the reader's
// frame count and not the time itself, so there is nothing to keep.
void IbChannelWrapper::currentTime(long) {}

void IbChannelWrapper::accountUpdateMultiEnd(int) {}

// A close made by this side does not arrive here; IbChannel::pump calls the same hook itself after
// the probe has closed a silent socket.
void IbChannelWrapper::connectionClosed() { api_.hook_connection_closed(role_, client_id_); }

// Passes id and code on unjudged, with the channel's role beside them; the error time is dropped.
void IbChannelWrapper::error(int id, time_t, int code, const std::string& message, const std::string& reject) {
    RORO_LOG(api_.log(), spdlog::level::info, "WIRE< error id={} code={} msg={}{}", id, code, dash(message),
             reject.empty() ? std::string() : " reject=" + reject);
    ErrorInfo e;
    e.role = role_;
    e.id = id;
    e.code = code;
    e.message = message;
    e.advanced_reject = reject;
    api_.hook_error(e);
}

void IbChannelWrapper::managedAccounts(const std::string& list) { api_.hook_managed_accounts(role_, list); }

// Only the order channel's id is of use for numbering orders, so the same message on another
// channel is ignored.
void IbChannelWrapper::nextValidId(tws::OrderId id) {
    if (role_ != ChannelRole::ORDER) return;
    api_.hook_next_valid_id(role_, client_id_, static_cast<int>(id));
}

void IbChannelWrapper::receiveFA(tws::faDataType kind, const std::string& xml) {
    api_.hook_receive_fa(role_, static_cast<int>(kind), xml);
}

// Builds the full order record. Account, contract, prices and algo settings come with this
// message, whereas orderStatus carries little more than progress.
void IbChannelWrapper::openOrder(tws::OrderId id, const tws::Contract& c, const tws::Order& o,
                                 const tws::OrderState& s) {
    RORO_LOG(api_.log(), spdlog::level::info,
             "WIRE< openOrder id={} status={} {} {} qty={} filledQ={} lmt={} aux={} parent={} tif={} rth={} oc={} "
             "oca={} disp={} algo={} permId={} acct={} sym={} ref={}",
             id, dash(s.status), dash(o.action), dash(o.orderType), wire_qty(o.totalQuantity),
             wire_qty(o.filledQuantity), wire_px(o.lmtPrice), wire_px(o.auxPrice), o.parentId, dash(o.tif),
             o.outsideRth, dash(o.openClose), dash(o.ocaGroup), o.displaySize, wire_algo_out(o), o.permId,
             dash(o.account), dash(local_or_symbol(c)), dash(o.orderRef));
    OrderStatusInfo r;
    r.order_id = static_cast<std::int32_t>(id);
    r.perm_id = o.permId;
    // Taken from the order, so it can differ from this channel's own client_id_.
    r.client_id = static_cast<std::int32_t>(o.clientId);
    r.status = s.status;
    // Without this flag an order whose filled quantity was not sent would look like one with
    // nothing filled. A negative quantity is raised to 0.
    r.filled_known = o.filledQuantity.isSet();
    r.filled = r.filled_known ? std::max(0.0, o.filledQuantity.value()) : 0.0;
    r.total_qty = qty(o.totalQuantity);
    // Computed here, as the message has no remaining quantity: total 100 and filled 30 give 70.
    // With filled unset it is the whole total, and it never goes below 0.
    r.remaining = r.total_qty > r.filled ? r.total_qty - r.filled : 0.0;
    r.account = o.account;
    r.order_ref = o.orderRef;
    r.con_id = c.conId;
    r.symbol = local_or_symbol(c);
    r.sec_type = c.secType;
    r.currency = c.currency;
    r.action = o.action;
    r.lmt_price = price(o.lmtPrice);
    r.aux_price = price(o.auxPrice);
    r.order_type = o.orderType;
    r.parent_id = static_cast<std::int32_t>(o.parentId);
    r.tif = o.tif;
    r.outside_rth = o.outsideRth ? 1 : 0;
    r.display_size = o.displaySize < 1 ? 0 : o.displaySize;
    r.algo_strategy = o.algoStrategy;
    // Both the list and its single entries are pointers that may be null; the parameters keep
    // their order.
    if (o.algoParams)
        for (const auto& p : *o.algoParams)
            if (p) r.algo_params.emplace_back(p->tag, p->value);
    r.algo_id = o.algoId;
    api_.hook_open_order(r);
}

// Fills only what this message carries; account, contract, total quantity and filled_known keep
// the record's defaults. Unlike in openOrder, remaining is the value TWS sent and not a
// difference.
void IbChannelWrapper::orderStatus(tws::OrderId id, const std::string& status, tws::Decimal filled,
                                   tws::Decimal remaining, double avg_fill, long long perm_id, int parent_id,
                                   double last_fill, int client_id, const std::string& why_held, double) {
    RORO_LOG(api_.log(), spdlog::level::debug,
             "WIRE< orderStatus id={} status={} filled={} remaining={} avgFill={} lastFill={} permId={} parent={} "
             "clientId={} whyHeld={}",
             id, dash(status), wire_qty(filled), wire_qty(remaining), wire_px(avg_fill), wire_px(last_fill), perm_id,
             parent_id, client_id, dash(why_held));
    OrderStatusInfo r;
    r.order_id = static_cast<std::int32_t>(id);
    r.perm_id = perm_id;
    r.client_id = client_id;
    r.status = status;
    r.filled = qty(filled);
    r.remaining = qty(remaining);
    r.avg_fill_price = price(avg_fill);
    r.last_fill_price = price(last_fill);
    r.why_held = why_held;
    r.parent_id = parent_id;
    api_.hook_order_status(r);
}

void IbChannelWrapper::openOrderEnd() { api_.hook_open_order_end(); }

// Reports one execution. Its price and average price are copied as received, without the unset
// check that order prices get.
void IbChannelWrapper::execDetails(int req_id, const tws::Contract& c, const tws::Execution& e) {
    RORO_LOG(api_.log(), spdlog::level::info,
             "WIRE< execDetails execId={} orderId={} permId={} {} {} @ {} acct={} sym={}", dash(e.execId), e.orderId,
             e.permId, dash(e.side), wire_qty(e.shares), wire_px(e.price), dash(e.acctNumber),
             dash(local_or_symbol(c)));
    ExecutionInfo x;
    x.exec_id = e.execId;
    x.perm_id = e.permId;
    x.order_id = static_cast<std::int32_t>(e.orderId);
    x.account = e.acctNumber;
    x.symbol = local_or_symbol(c);
    x.con_id = c.conId;
    x.sec_type = c.secType;
    x.currency = c.currency;
    x.exchange = c.exchange;
    x.side = e.side;
    x.shares = qty(e.shares);
    x.price = e.price;
    x.avg_price = e.avgPrice;
    x.cum_shares = qty(e.cumQty);
    x.time = e.time;
    x.order_ref = e.orderRef;
    x.client_id = static_cast<std::int32_t>(e.clientId);
    // Executions that TWS sends unasked carry request id -1, so -1 gives false and an answer to
    // request 7 gives true.
    x.from_request = req_id >= 0;
    api_.hook_exec_details(x);
}

void IbChannelWrapper::execDetailsEnd(int req_id) { api_.hook_exec_details_end(req_id); }

// Flattens contract and details into one record. Here symbol stays the plain symbol and
// local_symbol has its own field, while the order, execution and position records put the local
// symbol into symbol when there is one.
void IbChannelWrapper::contractDetails(int req_id, const tws::ContractDetails& d) {
    ContractDetail x;
    const auto& c = d.contract;
    x.con_id = c.conId;
    x.symbol = c.symbol;
    x.sec_type = c.secType;
    x.exchange = c.exchange;
    x.currency = c.currency;
    x.local_symbol = c.localSymbol;
    x.trading_class = c.tradingClass;
    x.last_trade_date = c.lastTradeDateOrContractMonth;
    x.strike = c.strike;
    x.right = c.right;
    x.multiplier = c.multiplier;
    x.contract_month = d.contractMonth;
    x.real_expiration_date = d.realExpirationDate;
    x.under_con_id = d.underConId;
    x.under_symbol = d.underSymbol;
    x.under_sec_type = d.underSecType;
    x.long_name = d.longName;
    x.market_name = d.marketName;
    x.time_zone_id = d.timeZoneId;
    x.liquid_hours = d.liquidHours;
    x.trading_hours = d.tradingHours;
    x.min_tick = d.minTick;
    x.price_magnifier = static_cast<std::int32_t>(d.priceMagnifier);
    api_.hook_contract_details(req_id, x);
}

void IbChannelWrapper::contractDetailsEnd(int req_id) { api_.hook_contract_details_end(req_id); }

// A value that is not a number, such as an account type, arrives at the hook as 0. The request id
// is not passed on.
void IbChannelWrapper::accountSummary(int, const std::string& account, const std::string& tag, const std::string& value,
                                      const std::string& currency) {
    api_.hook_account_summary(AccountValue{account, tag, account_value_number(value), currency});
}

void IbChannelWrapper::accountSummaryEnd(int req_id) { api_.hook_account_summary_end(req_id); }

// Feeds the same hook as accountSummary, with the key in the tag's place; request id and model
// code are left out.
void IbChannelWrapper::accountUpdateMulti(int, const std::string& account, const std::string&, const std::string& key,
                                          const std::string& value, const std::string& currency) {
    api_.hook_account_summary(AccountValue{account, key, account_value_number(value), currency});
}

// The sign of the position is kept, so a short position stays negative; an unset one becomes 0.
void IbChannelWrapper::positionMulti(int req_id, const std::string& account, const std::string& model_code,
                                     const tws::Contract& c, tws::Decimal pos, double avg_cost) {
    PositionInfo p;
    p.account = account;
    p.model_code = model_code;
    p.con_id = c.conId;
    p.symbol = local_or_symbol(c);
    p.sec_type = c.secType;
    p.currency = c.currency;
    p.position = qty(pos);
    p.avg_cost = avg_cost;
    api_.hook_position_multi(req_id, p);
}

void IbChannelWrapper::positionMultiEnd(int req_id) { api_.hook_position_multi_end(req_id); }

// Position and daily profit are dropped. The other three values go on as received, so the hook has
// to deal with any marker for "unset" itself.
void IbChannelWrapper::pnlSingle(int req_id, tws::Decimal, double, double unrealized, double realized, double value) {
    api_.hook_pnl_single(req_id, unrealized, realized, value);
}

}  // namespace rororudu
