/*
 * Turns the fields of a client's request into structs. Each reader takes fields strictly in the
 * order they arrive, so one read too many or too few shifts everything after it; fields the
 * simulator does not use are therefore read and dropped. Which fields are present depends on the
 * negotiated version sv and, in read_place_order, also on values read earlier. There a DecodeError
 * reports what cannot be simulated or does not fit, and SimTws logs it. parse_version_range works
 * on the handshake text instead and reports failure by returning false.
 */
#include "LibIBKR/simtws/sim_requests.h"

#include <cmath>

#include "LibIBKR/client/wire_numbers.h"

namespace simtws::req {

using tws::wire::DecodeError;
using tws::wire::FieldReader;

namespace {

// The contract as requests carry it, from the contract id to the trading class.
void read_contract(FieldReader& r, tws::Contract& c) {
    // Twelve fields; the messages going out have no primary exchange among theirs.
    c.conId = r.readLong();
    c.symbol = r.readString();
    c.secType = r.readString();
    c.lastTradeDateOrContractMonth = r.readString();
    c.strike = r.readDouble();
    c.right = r.readString();
    c.multiplier = r.readString();
    c.exchange = r.readString();
    c.primaryExchange = r.readString();
    c.currency = r.readString();
    c.localSymbol = r.readString();
    c.tradingClass = r.readString();
}

}  // namespace

// Expects the reader just behind the message id. sv must be the version agreed in the handshake,
// since the layout depends on it.
PlaceOrder read_place_order(FieldReader& r, int sv) {
    PlaceOrder p;
    auto& c = p.contract;
    auto& o = p.order;
    p.id = r.readInt();
    read_contract(r, c);
    c.secIdType = r.readString();
    c.secId = r.readString();
    o.action = r.readString();
    o.totalQuantity = r.readDecimal();
    o.orderType = r.readString();
    o.lmtPrice = r.readDoubleMax();
    o.auxPrice = r.readDoubleMax();
    o.tif = r.readString();
    o.ocaGroup = r.readString();
    o.account = r.readString();
    o.openClose = r.readString();
    o.origin = r.readInt();
    o.orderRef = r.readString();
    o.transmit = r.readBool();
    o.parentId = r.readInt();
    o.blockOrder = r.readBool();
    o.sweepToFill = r.readBool();
    o.displaySize = r.readInt();
    o.triggerMethod = r.readInt();
    o.outsideRth = r.readBool();
    o.hidden = r.readBool();
    // Combination orders carry three lists here, each a count followed by its items: eight fields
    // per leg, one per leg price, two per routing parameter.
    if (c.secType == "BAG") {
        int legs = r.readCount(8);
        for (int i = 0; i < legs; ++i)
            for (int k = 0; k < 8; ++k) r.readString();
        int prices = r.readCount(1);
        for (int i = 0; i < prices; ++i) r.readString();
        int params = r.readCount(2);
        for (int i = 0; i < params * 2; ++i) r.readString();
    }
    r.readString();  // retired shares allocation
    o.discretionaryAmt = r.readDouble();
    o.goodAfterTime = r.readString();
    o.goodTillDate = r.readString();
    o.faGroup = r.readString();
    o.faMethod = r.readString();
    o.faPercentage = r.readString();
    // Absent from version 177 on; open_order writes a blank field under the same condition.
    if (sv < 177) r.readString();
    o.modelCode = r.readString();
    o.shortSaleSlot = r.readInt();
    o.designatedLocation = r.readString();
    o.exemptCode = r.readInt();
    o.ocaType = r.readInt();
    o.rule80A = r.readString();
    o.settlingFirm = r.readString();
    o.allOrNone = r.readBool();
    o.minQty = r.readIntMax();
    o.percentOffset = r.readDoubleMax();
    r.readBool();
    r.readBool();
    r.readDoubleMax();
    o.auctionStrategy = r.readIntMax();
    o.startingPrice = r.readDoubleMax();
    o.stockRefPrice = r.readDoubleMax();
    o.delta = r.readDoubleMax();
    o.stockRangeLower = r.readDoubleMax();
    o.stockRangeUpper = r.readDoubleMax();
    o.overridePercentageConstraints = r.readBool();
    o.volatility = r.readDoubleMax();
    o.volatilityType = r.readIntMax();
    o.deltaNeutralOrderType = r.readString();
    o.deltaNeutralAuxPrice = r.readDoubleMax();
    // The eight further fields are present only behind a non-empty type. deltaNeutralAuxPrice
    // above comes in either case.
    if (!o.deltaNeutralOrderType.empty())
        for (int k = 0; k < 8; ++k) r.readString();
    o.continuousUpdate = r.readBool();
    o.referencePriceType = r.readIntMax();
    o.trailStopPrice = r.readDoubleMax();
    o.trailingPercent = r.readDoubleMax();
    r.readIntMax();
    r.readIntMax();
    double scale_increment = r.readDoubleMax();
    // The seven further scale fields follow only an increment that is set and positive.
    if (scale_increment != tws::UNSET_DOUBLE && scale_increment > 0)
        for (int k = 0; k < 7; ++k) r.readString();
    r.readString();  // scale table
    o.activeStartTime = r.readString();
    o.activeStopTime = r.readString();
    o.hedgeType = r.readString();
    // hedgeParam is absent from the message when no hedge type is given.
    if (!o.hedgeType.empty()) o.hedgeParam = r.readString();
    o.optOutSmartRouting = r.readBool();
    o.clearingAccount = r.readString();
    o.clearingIntent = r.readString();
    o.notHeld = r.readBool();
    if (r.readBool()) {  // delta-neutral contract
        r.readString();
        r.readString();
        r.readString();
    }
    o.algoStrategy = r.readString();
    if (!o.algoStrategy.empty()) o.algoParams = r.readTagValueList();
    o.algoId = r.readString();
    o.whatIf = r.readBool();
    r.readString();  // misc options
    o.solicited = r.readBool();
    o.randomizeSize = r.readBool();
    o.randomizePrice = r.readBool();
    // Both spellings of the order type bring the same five extra fields.
    if (o.orderType == "PEG BENCH" || o.orderType == "PEGBENCH")
        for (int k = 0; k < 5; ++k) r.readString();
    int conditions = r.readCount(2);
    // Conditions have fields of their own that are not read here, so reading on would misplace
    // every later field; the order is refused as a whole.
    if (conditions > 0) throw DecodeError("order conditions are not simulated");
    for (int k = 0; k < 7; ++k) r.readString();  // adjusted order fields
    o.extOperator = r.readString();
    r.readString();  // soft dollar tier name
    r.readString();  // and value
    o.cashQty = r.readDoubleMax();
    o.mifid2DecisionMaker = r.readString();
    o.mifid2DecisionAlgo = r.readString();
    o.mifid2ExecutionTrader = r.readString();
    o.mifid2ExecutionAlgo = r.readString();
    o.dontUseAutoPriceForHedge = r.readBool();
    o.isOmsContainer = r.readBool();
    o.discretionaryUpToLimitPrice = r.readBool();
    o.usePriceMgmtAlgo = r.readIntMax();
    o.duration = r.readIntMax();
    o.postToAts = r.readIntMax();
    o.autoCancelParent = r.readBool();
    o.advancedErrorOverride = r.readString();
    if (sv >= 169) o.manualOrderTime = r.readString();
    // These fields depend on exchange and order type as well: PEG BEST adds two of its own, PEG
    // MID only the mid offsets, other types none.
    if (sv >= 170) {
        bool mid = false;
        if (c.exchange == "IBKRATS") o.minTradeQty = r.readIntMax();
        if (o.orderType == "PEG BEST") {
            o.minCompeteSize = r.readIntMax();
            o.competeAgainstBestOffset = r.readDoubleMax();
            // An infinite offset is the sign that the two mid offsets follow.
            mid = std::isinf(o.competeAgainstBestOffset);
        } else if (o.orderType == "PEG MID") {
            mid = true;
        }
        if (mid) {
            o.midOffsetAtWhole = r.readDoubleMax();
            o.midOffsetAtHalf = r.readDoubleMax();
        }
    }
    if (sv >= 183) o.customerAccount = r.readString();
    if (sv >= 184) o.professionalCustomer = r.readBool();
    // Present only in versions 187 to 189: 186 and 190 both go without them.
    if (sv >= 187 && sv < 190) {
        r.readString();
        r.readString();
    }
    if (sv >= 189) o.includeOvernight = r.readBool();
    if (sv >= 192) o.manualOrderIndicator = r.readIntMax();
    // Fields left over mean that the layout read here and the one sent differ, in which case
    // values already read may sit in the wrong members.
    if (!r.atEnd()) throw DecodeError("placeOrder has " + std::to_string(r.remaining()) + " unread fields");
    return p;
}

CancelOrder read_cancel_order(FieldReader& r, int sv) {
    CancelOrder c;
    // From version 192 on the order id comes directly after the message id.
    if (sv < 192) r.readInt();  // version
    c.id = r.readInt();
    if (sv >= 169) c.cancel.manualOrderCancelTime = r.readString();
    if (sv >= 187 && sv < 190) {
        r.readString();
        r.readString();
        r.readString();
    }
    if (sv >= 192) {
        c.cancel.extOperator = r.readString();
        c.cancel.manualOrderIndicator = r.readIntMax();
    }
    return c;
}

Executions read_executions(FieldReader& r) {
    Executions e;
    r.readInt();  // version
    e.req_id = r.readInt();
    e.filter.clientId = r.readInt();
    e.filter.acctCode = r.readString();
    e.filter.time = r.readString();
    e.filter.symbol = r.readString();
    e.filter.secType = r.readString();
    e.filter.exchange = r.readString();
    e.filter.side = r.readString();
    return e;
}

// Takes the same contract block as placeOrder, but here includeExpired comes before the security
// id, and an issuer id follows from version 176 on.
ContractDetailsReq read_contract_details(FieldReader& r, int sv) {
    ContractDetailsReq q;
    r.readInt();  // version
    q.req_id = r.readInt();
    auto& c = q.contract;
    read_contract(r, c);
    c.includeExpired = r.readBool();
    c.secIdType = r.readString();
    c.secId = r.readString();
    if (sv >= 176) c.issuerId = r.readString();
    return q;
}

bool parse_version_range(const std::string& text, int& min_version, int& max_version) {
    // Connect options may follow after a blank; they are not simulated.
    std::string t = text.substr(0, text.find(' '));
    // At least one character must follow the v.
    if (t.size() < 2 || t[0] != 'v') return false;
    t = t.substr(1);
    auto dots = t.find("..");
    long long lo = 0, hi = 0;
    // A single version counts as a range of one: "v176" gives 176 and 176, "v166..193" gives 166
    // and 193.
    if (dots == std::string::npos) {
        if (!tws::wire::parse_int64(t, lo)) return false;
        hi = lo;
    } else if (!tws::wire::parse_int64(t.substr(0, dots), lo) || !tws::wire::parse_int64(t.substr(dots + 2), hi)) {
        return false;
    }
    // Refuses reversed ranges such as "v193..166". The upper bound of 100000 also makes both casts
    // to int below lossless. The outputs are written only on success.
    if (lo <= 0 || hi < lo || hi > 100000) return false;
    min_version = static_cast<int>(lo);
    max_version = static_cast<int>(hi);
    return true;
}

}  // namespace simtws::req
