/*
 * Builds each outgoing message by adding its fields to a FieldWriter in the order the client will
 * read them. Apart from server_hello, the first field is the message id, in many messages followed
 * by a version number. Fields carry no names, so leaving out or adding one shifts the meaning of
 * everything behind it; that is why values the simulator does not model are still written as
 * blanks, zeros or unset markers. Functions that take sv add or drop fields at fixed version
 * thresholds. Nothing is sent here: the caller hands the writer to SimSession::send.
 */
#include "LibIBKR/simtws/sim_messages.h"

#include "LibIBKR/client/decimal.h"

namespace simtws::msg {

using tws::Decimal;
using tws::UNSET_DOUBLE;
using tws::UNSET_INTEGER;

namespace {

// Shared by open orders, executions and positions. It has no primary exchange, unlike the contract
// block that read_contract takes from requests.
void contract_fields(FieldWriter& w, const tws::Contract& c) {
    w.add(c.conId).add(c.symbol).add(c.secType).add(c.lastTradeDateOrContractMonth).add(c.strike).add(c.right);
    w.add(c.multiplier).add(c.exchange).add(c.currency).add(c.localSymbol).add(c.tradingClass);
}

}  // namespace

// The one message without an id: it answers the handshake, before numbered messages begin.
FieldWriter server_hello(int sv, const std::string& connection_time) {
    FieldWriter w;
    w.add(sv).add(connection_time);
    return w;
}

// list is the comma-joined text of account codes, which on_start_api puts together.
FieldWriter managed_accounts(const std::string& list) {
    FieldWriter w;
    w.add(15).add(1).add(list);
    return w;
}

FieldWriter next_valid_id(long id) {
    FieldWriter w;
    w.add(9).add(1).add(id);
    return w;
}

// id is the order or request the message is about, or -1 when it belongs to neither, as with
// notices.
FieldWriter error(int id, int code, const std::string& text, const std::string& reject) {
    FieldWriter w;
    w.add(4).add(2).add(id).add(code).add(text).add(reject);
    return w;
}

// Mirrors the stored order. With sv 176, for instance, the blank field for versions below 177 and
// the five fields from 170 on are written, and none of those that start at 183 or later.
FieldWriter open_order(int sv, const SimOrder& so) {
    const tws::Order& o = so.order;
    FieldWriter w;
    w.add(5).add(so.order_id);
    contract_fields(w, so.contract);
    // The two prices go through addMax because an order without them holds UNSET_DOUBLE there.
    w.add(o.action).add(o.totalQuantity).add(o.orderType).addMax(o.lmtPrice).addMax(o.auxPrice);
    w.add(o.tif).add(o.ocaGroup).add(o.account).add(o.openClose).add(o.origin).add(o.orderRef);
    w.add(so.client_id).add(so.perm_id).add(o.outsideRth).add(o.hidden ? 1 : 0).add(o.discretionaryAmt);
    w.add(o.goodAfterTime).add("");  // retired shares allocation
    w.add(o.faGroup).add(o.faMethod).add(o.faPercentage);
    if (sv < 177) w.add("");
    w.add(o.modelCode).add(o.goodTillDate).add(o.rule80A).addMax(o.percentOffset).add(o.settlingFirm);
    w.add(o.shortSaleSlot).add(o.designatedLocation).add(o.exemptCode).add(o.auctionStrategy);
    w.addMax(o.startingPrice).addMax(o.stockRefPrice).addMax(o.delta);
    w.addMax(o.stockRangeLower).addMax(o.stockRangeUpper);
    w.addMax(o.displaySize).add(o.blockOrder).add(o.sweepToFill).add(o.allOrNone).addMax(o.minQty);
    w.add(o.ocaType).add(false).add(false).addMax(UNSET_DOUBLE);  // e-trade only, firm quote only, NBBO cap
    w.add(o.parentId).add(o.triggerMethod);
    // An unset volatility type is written as 0 rather than as the UNSET_INTEGER marker; the
    // reference price type below is treated alike.
    w.addMax(o.volatility).add(o.volatilityType == UNSET_INTEGER ? 0 : o.volatilityType);
    w.add("").addMax(UNSET_DOUBLE);  // delta-neutral order type (none) and aux price
    w.add(0).add(o.referencePriceType == UNSET_INTEGER ? 0 : o.referencePriceType);  // continuous update
    w.addMax(o.trailStopPrice).addMax(o.trailingPercent);
    w.addMax(UNSET_DOUBLE).addMax(UNSET_INTEGER);  // basis points and their type
    w.add("").add(0).add(0).add(0);                // combo description, legs, leg prices, smart routing params
    w.addMax(UNSET_INTEGER).addMax(UNSET_INTEGER).addMax(UNSET_DOUBLE);  // scale order: not used
    w.add("");                                                           // hedge type
    w.add(false).add("").add("").add(o.notHeld);  // opt out smart routing, clearing account/intent
    w.add(false);                                 // no delta-neutral contract
    w.add(o.algoStrategy);
    // The parameter list exists only behind a non-empty strategy name; read_place_order relies on
    // the same rule.
    if (!o.algoStrategy.empty()) w.addTagValues(o.algoParams);
    w.add(false).add(false).add(so.status);  // solicited, what-if, status
    for (int i = 0; i < 9; ++i) w.add("");   // margin before, change and after
    w.addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).add("").add("");  // commissions, warning
    w.add(false).add(false);                                                           // randomize size, price
    w.add(0);                                                                          // no conditions
    w.add("").addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE);          // adjusted order
    w.addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).add(0);
    w.add("").add("").add("");  // soft dollar tier
    w.addMax(o.cashQty).add(false).add(false).add(false);
    w.add(false).addMax(UNSET_INTEGER).addMax(UNSET_INTEGER).add(false);  // price mgmt, duration, ATS, auto-cancel
    if (sv >= 170)
        w.addMax(UNSET_INTEGER).addMax(UNSET_INTEGER).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE);
    if (sv >= 183) w.add(o.customerAccount);
    if (sv >= 184) w.add(o.professionalCustomer);
    if (sv >= 185) w.add("");
    if (sv >= 189) w.add(o.includeOvernight);
    if (sv >= 193) w.add(o.extOperator).addMax(o.manualOrderIndicator);
    return w;
}

// filled and remaining are doubles in SimOrder and go out as Decimal. The layout does not depend
// on sv, so one frame can serve several sessions, which report_order makes use of.
FieldWriter order_status(const SimOrder& o) {
    FieldWriter w;
    w.add(3).add(o.order_id).add(o.status).add(Decimal(o.filled)).add(Decimal(o.remaining)).add(o.avg_fill_price);
    w.add(o.perm_id).add(o.order.parentId).add(o.last_fill_price).add(o.client_id).add("").add(0.0);
    return w;
}

FieldWriter open_order_end() {
    FieldWriter w;
    w.add(53).add(1);
    return w;
}

// reqId is the asking request's id, or -1 for a fill reported live as it happens.
FieldWriter exec_details(int sv, int reqId, const SimExecution& se) {
    const auto& e = se.exec;
    FieldWriter w;
    w.add(11).add(reqId).add(e.orderId);
    contract_fields(w, se.contract);
    w.add(e.execId).add(e.time).add(e.acctNumber).add(e.exchange).add(e.side).add(e.shares).add(e.price);
    w.add(e.permId).add(e.clientId).add(e.liquidation).add(e.cumQty).add(e.avgPrice).add(e.orderRef);
    w.add("").add(0.0).add(e.modelCode).add(e.lastLiquidity);  // ev rule and multiplier
    if (sv >= 178) w.add(false);
    return w;
}

FieldWriter exec_details_end(int reqId) {
    FieldWriter w;
    w.add(55).add(1).add(reqId);
    return w;
}

FieldWriter receive_fa(int kind, const std::string& xml) {
    FieldWriter w;
    w.add(16).add(1).add(kind).add(xml);
    return w;
}

// Writes the contract's fields itself instead of through contract_fields, because here they come
// in another order and mixed with details.
FieldWriter contract_data(int sv, int reqId, const tws::ContractDetails& d) {
    const auto& c = d.contract;
    FieldWriter w;
    w.add(10).add(reqId).add(c.symbol).add(c.secType).add(c.lastTradeDateOrContractMonth);
    if (sv >= 182) w.add(c.lastTradeDate);
    w.add(c.strike).add(c.right).add(c.exchange).add(c.currency).add(c.localSymbol).add(d.marketName);
    w.add(c.tradingClass).add(c.conId).add(d.minTick).add(c.multiplier).add(d.orderTypes).add(d.validExchanges);
    w.add(static_cast<int>(d.priceMagnifier)).add(d.underConId).add(d.longName).add(c.primaryExchange);
    w.add(d.contractMonth).add(d.industry).add(d.category).add(d.subcategory).add(d.timeZoneId);
    w.add(d.tradingHours).add(d.liquidHours).add(d.evRule).add(d.evMultiplier);
    w.add(0);  // no security ids
    w.add(d.aggGroup).add(d.underSymbol).add(d.underSecType).add(d.marketRuleIds).add(d.realExpirationDate);
    w.add(d.stockType).add(d.minSize).add(d.sizeIncrement).add(d.suggestedSizeIncrement);
    if (sv >= 186) w.add(0);  // no ineligibility reasons
    return w;
}

FieldWriter contract_data_end(int reqId) {
    FieldWriter w;
    w.add(52).add(1).add(reqId);
    return w;
}

// value is text and passes through unchanged, so configured extra values need not be numbers.
FieldWriter account_summary(int reqId, const std::string& account, const std::string& tag, const std::string& value,
                            const std::string& currency) {
    FieldWriter w;
    w.add(63).add(1).add(reqId).add(account).add(tag).add(value).add(currency);
    return w;
}

FieldWriter account_summary_end(int reqId) {
    FieldWriter w;
    w.add(64).add(1).add(reqId);
    return w;
}

// Serves both the answer to a positions request and later pushes; with a push the model code is
// empty.
FieldWriter position_multi(int reqId, const SimPosition& p, const std::string& modelCode) {
    FieldWriter w;
    w.add(71).add(1).add(reqId).add(p.account);
    contract_fields(w, p.contract);
    w.add(Decimal(p.position)).add(p.avg_cost).add(modelCode);
    return w;
}

FieldWriter position_multi_end(int reqId) {
    FieldWriter w;
    w.add(72).add(1).add(reqId);
    return w;
}

// Carries one key and its value, so one account takes several of these before the closing message.
FieldWriter account_update_multi(int reqId, const std::string& account, const std::string& modelCode,
                                 const std::string& key, const std::string& value, const std::string& currency) {
    FieldWriter w;
    w.add(73).add(1).add(reqId).add(account).add(modelCode).add(key).add(value).add(currency);
    return w;
}

FieldWriter account_update_multi_end(int reqId) {
    FieldWriter w;
    w.add(74).add(1).add(reqId);
    return w;
}

// value is price times position, as the caller computes it; no version field follows the message
// id.
FieldWriter pnl_single(int reqId, double pos, double daily, double unrealized, double realized, double value) {
    FieldWriter w;
    w.add(95).add(reqId).add(Decimal(pos)).add(daily).add(unrealized).add(realized).add(value);
    return w;
}

// t counts seconds since the Unix epoch, as std::time gives them.
FieldWriter current_time(long long t) {
    FieldWriter w;
    w.add(49).add(1).add(t);
    return w;
}

}  // namespace simtws::msg
