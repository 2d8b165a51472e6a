/*
 * Builds the requests as sequences of fields, the message id first. TWS reads fields by position,
 * so a field added, dropped or moved shifts the meaning of all that follow it. The functions share
 * no state and send nothing; each fills a fresh FieldWriter and returns it. Those whose layout
 * differs between servers take the negotiated version as sv and compare it with the version at
 * which a field appears or disappears. A fixed number between the message id and the arguments
 * belongs to the layout and has to stay in place.
 */
#include "LibIBKR/client/request_encoder.h"

#include <cmath>

#include "LibIBKR/client/protocol.h"

namespace tws::encode {

using namespace tws::proto;
using wire::FieldWriter;

namespace {

// Packs the whole list into a single field, each pair closed by a semicolon: a=1 and b=2 give
// "a=1;b=2;". A null list and an empty one both give the empty text, and null entries are skipped.
std::string misc_options_text(const TagValueListSPtr& list) {
    std::string out;
    if (!list) return out;
    for (const auto& tv : *list) {
        if (!tv) continue;
        out += tv->tag + "=" + tv->value + ";";
    }
    return out;
}

// Decides whether placeOrder writes the three combo counts, which have a place in the layout only
// for this security type.
bool is_bag(const Contract& c) { return c.secType == "BAG" || c.secType == "bag"; }

}  // namespace

FieldWriter startApi(int clientId, const std::string& optionalCapabilities) {
    FieldWriter w;
    w.add(OUT_START_API).add(2).add(clientId).add(optionalCapabilities);
    return w;
}

// The sequence of add calls is the wire layout itself. Unused features still send placeholders,
// because the server expects their positions to be filled. Some blocks depend on a field sent just
// before them, and the tail depends on sv as well. No value is checked here, so the caller must
// pass a consistent order and the version agreed in the handshake.
FieldWriter placeOrder(int sv, OrderId id, const Contract& c, const Order& o) {
    FieldWriter w;
    w.add(OUT_PLACE_ORDER).add(id);
    // contract
    w.add(c.conId).add(c.symbol).add(c.secType).add(c.lastTradeDateOrContractMonth).add(c.strike).add(c.right);
    w.add(c.multiplier).add(c.exchange).add(c.primaryExchange).add(c.currency).add(c.localSymbol);
    w.add(c.tradingClass).add(c.secIdType).add(c.secId);
    // main order fields
    w.add(o.action).add(o.totalQuantity).add(o.orderType).addMax(o.lmtPrice).addMax(o.auxPrice);
    w.add(o.tif).add(o.ocaGroup).add(o.account).add(o.openClose).add(o.origin).add(o.orderRef);
    w.add(o.transmit).add(o.parentId);
    w.add(o.blockOrder).add(o.sweepToFill).add(o.displaySize).add(o.triggerMethod).add(o.outsideRth).add(o.hidden);
    if (is_bag(c)) w.add(0).add(0).add(0);  // combo legs, their prices, smart routing params: none
    w.add("");                              // retired shares allocation
    w.add(o.discretionaryAmt).add(o.goodAfterTime).add(o.goodTillDate);
    w.add(o.faGroup).add(o.faMethod).add(o.faPercentage);
    // Servers below 177 expect one more field here. At 176 an empty text stands between
    // faPercentage and modelCode; at 177 modelCode follows directly.
    if (sv < SV_FA_PROFILE_DESUPPORT) w.add("");
    w.add(o.modelCode);
    w.add(o.shortSaleSlot).add(o.designatedLocation).add(o.exemptCode);
    w.add(o.ocaType).add(o.rule80A).add(o.settlingFirm).add(o.allOrNone).addMax(o.minQty).addMax(o.percentOffset);
    w.add(false).add(false).addMax(UNSET_DOUBLE);  // e-trade only, firm quote only, NBBO price cap: retired
    w.addMax(o.auctionStrategy).addMax(o.startingPrice).addMax(o.stockRefPrice).addMax(o.delta);
    w.addMax(o.stockRangeLower).addMax(o.stockRangeUpper);
    w.add(o.overridePercentageConstraints);
    // volatility orders
    w.addMax(o.volatility).addMax(o.volatilityType).add(o.deltaNeutralOrderType).addMax(o.deltaNeutralAuxPrice);
    // The server decides from the order type just sent whether these eight fields follow, so they
    // must be present exactly when that text is not empty.
    if (!o.deltaNeutralOrderType.empty()) {
        w.add(0).add("").add("").add("");     // delta-neutral contract id, settling firm, clearing account/intent
        w.add("").add(false).add(0).add("");  // open/close, short sale, slot, designated location
    }
    w.add(o.continuousUpdate).addMax(o.referencePriceType);
    w.addMax(o.trailStopPrice).addMax(o.trailingPercent);
    // scale orders: not used; the three base fields are always present
    w.addMax(UNSET_INTEGER).addMax(UNSET_INTEGER).addMax(UNSET_DOUBLE);
    w.add("").add(o.activeStartTime).add(o.activeStopTime);  // scale table, active window
    w.add(o.hedgeType);
    // Like the delta-neutral block, the parameter has a position only when the type before it is
    // not empty.
    if (!o.hedgeType.empty()) w.add(o.hedgeParam);
    w.add(o.optOutSmartRouting).add(o.clearingAccount).add(o.clearingIntent).add(o.notHeld);
    w.add(false);  // no delta-neutral contract
    w.add(o.algoStrategy);
    if (!o.algoStrategy.empty()) w.addTagValues(o.algoParams);
    w.add(o.algoId).add(o.whatIf).add(misc_options_text(o.orderMiscOptions)).add(o.solicited);
    w.add(o.randomizeSize).add(o.randomizePrice);
    // Both spellings must lead here, since the server expects these five fields for a
    // pegged-to-benchmark order and for no other type.
    if (o.orderType == "PEG BENCH" || o.orderType == "PEGBENCH")
        w.add(0).add(false).add(0.0).add(0.0).add("");  // reference contract, direction, amounts, exchange
    // A count of zero; with it no condition fields follow, and the adjusted-order block comes
    // next.
    w.add(0);                                           // no conditions
    w.add("").addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE).addMax(UNSET_DOUBLE);  // adjusted order
    w.addMax(UNSET_DOUBLE).add(0);
    w.add(o.extOperator).add("").add("");  // soft dollar tier name and value
    w.addMax(o.cashQty);
    w.add(o.mifid2DecisionMaker).add(o.mifid2DecisionAlgo).add(o.mifid2ExecutionTrader).add(o.mifid2ExecutionAlgo);
    w.add(o.dontUseAutoPriceForHedge).add(o.isOmsContainer).add(o.discretionaryUpToLimitPrice);
    w.addMax(o.usePriceMgmtAlgo).addMax(o.duration).addMax(o.postToAts).add(o.autoCancelParent);
    // Needs no version check, because 166, the lowest version offered in the handshake, already
    // has it.
    w.add(o.advancedErrorOverride);
    // From here on the tail grows with the server version. A field sent to a server that does not
    // know it would be read as something else or break the request.
    if (sv >= SV_MANUAL_ORDER_TIME) w.add(o.manualOrderTime);
    if (sv >= SV_PEGBEST_PEGMID_OFFSETS) {
        bool mid_offsets = false;
        // Depends on the exchange alone, so it can precede the fields of either pegged type below
        // or stand by itself.
        if (c.exchange == "IBKRATS") w.addMax(o.minTradeQty);
        if (o.orderType == "PEG BEST") {
            w.addMax(o.minCompeteSize).addMax(o.competeAgainstBestOffset);
            // An infinite offset means competing up to the midpoint, and only then do the mid
            // offsets follow. UNSET_DOUBLE is a finite number, so an offset left unset does not
            // count as infinite.
            mid_offsets = std::isinf(o.competeAgainstBestOffset);
        } else if (o.orderType == "PEG MID") {
            mid_offsets = true;
        }
        if (mid_offsets) w.addMax(o.midOffsetAtWhole).addMax(o.midOffsetAtHalf);
    }
    if (sv >= SV_CUSTOMER_ACCOUNT) w.add(o.customerAccount);
    if (sv >= SV_PROFESSIONAL_CUSTOMER) w.add(o.professionalCustomer);
    // This pair exists only for versions 187 to 189. A 189 server gets the pair and
    // includeOvernight, a 190 server only includeOvernight.
    if (sv >= SV_RFQ_FIELDS && sv < SV_UNDO_RFQ_FIELDS) w.add("").add(UNSET_INTEGER);
    if (sv >= SV_INCLUDE_OVERNIGHT) w.add(o.includeOvernight);
    if (sv >= SV_CME_TAGGING_FIELDS) w.addMax(o.manualOrderIndicator);
    return w;
}

// The layout changes at both ends. A 191 server gets the message id, 1, the order id and the time;
// a 192 server gets the message id, the order id, the time, extOperator and the indicator, without
// the 1.
FieldWriter cancelOrder(int sv, OrderId id, const OrderCancel& cancel) {
    FieldWriter w;
    w.add(OUT_CANCEL_ORDER);
    if (sv < SV_CME_TAGGING_FIELDS) w.add(1);
    w.add(id);
    if (sv >= SV_MANUAL_ORDER_TIME) w.add(cancel.manualOrderCancelTime);
    // Three placeholders here, against two in placeOrder for the same versions.
    if (sv >= SV_RFQ_FIELDS && sv < SV_UNDO_RFQ_FIELDS) w.add("").add("").add(UNSET_INTEGER);
    if (sv >= SV_CME_TAGGING_FIELDS) w.add(cancel.extOperator).addMax(cancel.manualOrderIndicator);
    return w;
}

FieldWriter reqOpenOrders() {
    FieldWriter w;
    w.add(OUT_REQ_OPEN_ORDERS).add(1);
    return w;
}

FieldWriter reqAllOpenOrders() {
    FieldWriter w;
    w.add(OUT_REQ_ALL_OPEN_ORDERS).add(1);
    return w;
}

FieldWriter reqAutoOpenOrders(bool autoBind) {
    FieldWriter w;
    w.add(OUT_REQ_AUTO_OPEN_ORDERS).add(1).add(autoBind);
    return w;
}

// All seven filter fields are written whether they are filled or not, which keeps the number of
// fields constant.
FieldWriter reqExecutions(int reqId, const ExecutionFilter& f) {
    FieldWriter w;
    w.add(OUT_REQ_EXECUTIONS).add(3).add(reqId);
    w.add(f.clientId).add(f.acctCode).add(f.time).add(f.symbol).add(f.secType).add(f.exchange).add(f.side);
    return w;
}

FieldWriter requestFA(int faDataType) {
    FieldWriter w;
    w.add(OUT_REQ_FA).add(1).add(faDataType);
    return w;
}

FieldWriter reqAccountSummary(int reqId, const std::string& group, const std::string& tags) {
    FieldWriter w;
    w.add(OUT_REQ_ACCOUNT_SUMMARY).add(1).add(reqId).add(group).add(tags);
    return w;
}

FieldWriter reqPositionsMulti(int reqId, const std::string& account, const std::string& modelCode) {
    FieldWriter w;
    w.add(OUT_REQ_POSITIONS_MULTI).add(1).add(reqId).add(account).add(modelCode);
    return w;
}

FieldWriter reqAccountUpdatesMulti(int reqId, const std::string& account, const std::string& modelCode,
                                   bool ledgerAndNLV) {
    FieldWriter w;
    w.add(OUT_REQ_ACCOUNT_UPDATES_MULTI).add(1).add(reqId).add(account).add(modelCode).add(ledgerAndNLV);
    return w;
}

FieldWriter cancelPositionsMulti(int reqId) {
    FieldWriter w;
    w.add(OUT_CANCEL_POSITIONS_MULTI).add(1).add(reqId);
    return w;
}

FieldWriter cancelAccountUpdatesMulti(int reqId) {
    FieldWriter w;
    w.add(OUT_CANCEL_ACCOUNT_UPDATES_MULTI).add(1).add(reqId);
    return w;
}

// Unlike the other account requests, this one and its cancel have no fixed number between the
// message id and reqId.
FieldWriter reqPnLSingle(int reqId, const std::string& account, const std::string& modelCode, int conId) {
    FieldWriter w;
    w.add(OUT_REQ_PNL_SINGLE).add(reqId).add(account).add(modelCode).add(conId);
    return w;
}

FieldWriter cancelPnLSingle(int reqId) {
    FieldWriter w;
    w.add(OUT_CANCEL_PNL_SINGLE).add(reqId);
    return w;
}

// Lists the contract much as placeOrder does, but includeExpired sits between tradingClass and
// secIdType, so the two sequences are not interchangeable.
FieldWriter reqContractDetails(int sv, int reqId, const Contract& c) {
    FieldWriter w;
    w.add(OUT_REQ_CONTRACT_DATA).add(8).add(reqId);
    w.add(c.conId).add(c.symbol).add(c.secType).add(c.lastTradeDateOrContractMonth).add(c.strike).add(c.right);
    w.add(c.multiplier).add(c.exchange).add(c.primaryExchange).add(c.currency).add(c.localSymbol);
    w.add(c.tradingClass).add(c.includeExpired).add(c.secIdType).add(c.secId);
    // Last field, so servers below 176 simply get a message that ends at secId.
    if (sv >= 176) w.add(c.issuerId);
    return w;
}

FieldWriter reqCurrentTime() {
    FieldWriter w;
    w.add(OUT_REQ_CURRENT_TIME).add(1);
    return w;
}

}  // namespace tws::encode
