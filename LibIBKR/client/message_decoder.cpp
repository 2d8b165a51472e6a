/*
 * Turns one received payload into at most one message callback on an EWrapper. decode() reads the
 * message id and picks the matching decoder, which reads its fields in wire order through a
 * FieldReader, with the server version deciding which of them are present. The callback comes
 * after the last read, so a message that fails to parse is never delivered in part. Fields carry
 * no names: one read too many or too few shifts the values after it, which is why unused fields
 * are read and discarded.
 */
#include "LibIBKR/client/message_decoder.h"

#include "LibIBKR/client/field_reader.h"
#include "LibIBKR/client/protocol.h"

namespace tws {

using namespace tws::proto;
using wire::DecodeError;
using wire::FieldReader;

namespace {

// Three bytes are the longest form needed, since the four hex digits parsed by the caller cannot
// exceed 0xFFFF. For example, 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The result -1 marks a character that is not a hex digit and makes unescape_unicode keep the
// sequence as plain text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Open orders, executions and multi-account positions share these six fields in this order.
// Contract data arranges them differently and does not use this helper, so a change here affects
// three messages.
void read_contract_head(FieldReader& r, Contract& c) {
    c.conId = r.readLong();
    c.symbol = r.readString();
    c.secType = r.readString();
    c.lastTradeDateOrContractMonth = r.readString();
    c.strike = r.readDouble();
    c.right = r.readString();
}

void decode_order_status(FieldReader& r, EWrapper& w) {
    // From the versions we speak on the message carries no version field.
    OrderId id = r.readInt();
    std::string status = r.readString();
    Decimal filled = r.readDecimal();
    Decimal remaining = r.readDecimal();
    double avg = r.readDouble();
    long long permId = r.readLong();
    int parentId = r.readInt();
    double lastFill = r.readDouble();
    int clientId = r.readInt();
    std::string whyHeld = r.readString();
    double mktCap = r.readDouble();
    // Each value was read in a statement of its own because the evaluation order of call arguments
    // is not fixed; reads placed inside this call could mix up the fields.
    w.orderStatus(id, status, filled, remaining, avg, permId, parentId, lastFill, clientId, whyHeld, mktCap);
}

void decode_error(FieldReader& r, EWrapper& w, int sv) {
    int version = r.readInt();
    // This older form has only a text, so the callback gets kNoValidId and code 0 in place of the
    // parts that are not sent.
    if (version < 2) {
        std::string msg = r.readString();
        w.error(kNoValidId, 0, 0, unescape_unicode(msg), "");
        return;
    }
    int id = r.readInt();
    int code = r.readInt();
    std::string msg = unescape_unicode(r.readString());
    std::string reject;
    // The reject text stays empty for older servers. Reading it for them would run past the last
    // field and cost the whole error message.
    if (sv >= SV_ADVANCED_ORDER_REJECT) reject = unescape_unicode(r.readString());
    w.error(id, 0, code, msg, reject);
}

// Moves past the order conditions without storing them. Each type must consume exactly its own
// fields, because the rest of the open order follows directly.
void skip_conditions(FieldReader& r) {
    // The 2 covers the type and conjunction that start each condition. The fields after them vary
    // by type and are checked only as they are read.
    int n = r.readCount(2);
    for (int i = 0; i < n; ++i) {
        int type = r.readInt();
        r.readString();  // conjunction
        switch (type) {
            // A price condition takes seven fields in all, the type and conjunction plus these
            // five, while a time condition takes four.
            case 1:  // price: operator, value, contract, exchange, trigger method
                r.readBool();
                r.readDouble();
                r.readInt();
                r.readString();
                r.readInt();
                break;
            case 3:  // time
                r.readBool();
                r.readString();
                break;
            case 4:  // margin
                r.readBool();
                r.readInt();
                break;
            case 5:  // execution: sec type, exchange, symbol
                r.readString();
                r.readString();
                r.readString();
                break;
            case 6:  // volume
                r.readBool();
                r.readInt();
                r.readInt();
                r.readString();
                break;
            case 7:  // percent change
                r.readBool();
                r.readDouble();
                r.readInt();
                r.readString();
                break;
            // Without knowing the type there is no telling how many fields to skip, so the rest of
            // the message cannot be located and all of it is dropped.
            default: throw DecodeError("unknown order condition type " + std::to_string(type));
        }
    }
    // These flags are present only when there is at least one condition. Reading them after a
    // count of 0 would swallow the first two adjusted order fields.
    if (n > 0) {
        r.readBool();  // conditions ignore regular trading hours
        r.readBool();  // conditions cancel the order
    }
}

// The order of the statements is the wire format, so nothing may be moved. Several groups exist
// only if an earlier field announces them: the delta-neutral order type, the scale increment, the
// hedge type, the algo strategy, the order type and the condition count. Wherever a Max reader is
// used, an empty field stays distinct from a real 0.
void decode_open_order(FieldReader& r, EWrapper& w, int sv) {
    Contract c;
    Order o;
    OrderState st;
    o.orderId = r.readInt();
    read_contract_head(r, c);
    c.multiplier = r.readString();
    c.exchange = r.readString();
    c.currency = r.readString();
    c.localSymbol = r.readString();
    c.tradingClass = r.readString();

    o.action = r.readString();
    o.totalQuantity = r.readDecimal();
    o.orderType = r.readString();
    // An empty field gives UNSET_DOUBLE, so an order without a limit price can be told from one
    // priced at 0.
    o.lmtPrice = r.readDoubleMax();
    o.auxPrice = r.readDoubleMax();
    o.tif = r.readString();
    o.ocaGroup = r.readString();
    o.account = r.readString();
    o.openClose = r.readString();
    o.origin = r.readInt();
    o.orderRef = r.readString();
    o.clientId = r.readInt();
    o.permId = r.readLong();
    o.outsideRth = r.readBool();
    // Read as a number, not a flag: 1 means hidden, and any other integer gives false.
    o.hidden = r.readInt() == 1;
    o.discretionaryAmt = r.readDouble();
    o.goodAfterTime = r.readString();
    r.readString();  // retired shares allocation
    o.faGroup = r.readString();
    o.faMethod = r.readString();
    o.faPercentage = r.readString();
    // Servers below this version send one more text here. It is thrown away so that modelCode
    // receives its own field.
    if (sv < SV_FA_PROFILE_DESUPPORT) r.readString();
    o.modelCode = r.readString();
    o.goodTillDate = r.readString();
    o.rule80A = r.readString();
    o.percentOffset = r.readDoubleMax();
    o.settlingFirm = r.readString();
    o.shortSaleSlot = r.readInt();
    o.designatedLocation = r.readString();
    o.exemptCode = r.readInt();
    o.auctionStrategy = r.readInt();
    o.startingPrice = r.readDoubleMax();
    o.stockRefPrice = r.readDoubleMax();
    o.delta = r.readDoubleMax();
    o.stockRangeLower = r.readDoubleMax();
    o.stockRangeUpper = r.readDoubleMax();
    o.displaySize = r.readIntMax();
    o.blockOrder = r.readBool();
    o.sweepToFill = r.readBool();
    o.allOrNone = r.readBool();
    o.minQty = r.readIntMax();
    o.ocaType = r.readInt();
    r.readBool();       // e-trade only (retired)
    r.readBool();       // firm quote only (retired)
    r.readDoubleMax();  // NBBO price cap (retired)
    o.parentId = r.readInt();
    o.triggerMethod = r.readInt();
    // volatility order fields
    o.volatility = r.readDoubleMax();
    o.volatilityType = r.readInt();
    o.deltaNeutralOrderType = r.readString();
    o.deltaNeutralAuxPrice = r.readDoubleMax();
    // Eight more fields follow only when the type is not empty; they are discarded. With an empty
    // type the next field is already continuousUpdate.
    if (!o.deltaNeutralOrderType.empty()) {
        r.readInt();
        r.readString();
        r.readString();
        r.readString();
        r.readString();
        r.readBool();
        r.readInt();
        r.readString();
    }
    o.continuousUpdate = r.readInt() != 0;
    o.referencePriceType = r.readInt();
    o.trailStopPrice = r.readDoubleMax();
    o.trailingPercent = r.readDoubleMax();
    o.basisPoints = r.readDoubleMax();
    o.basisPointsType = r.readIntMax();
    c.comboLegsDescrip = r.readString();
    // The 8 is the number of reads in the loop body, and the two must change together for the size
    // check to hold.
    int legs = r.readCount(8);
    for (int i = 0; i < legs; ++i) {
        r.readInt();
        r.readInt();
        r.readString();
        r.readString();
        r.readInt();
        r.readInt();
        r.readString();
        r.readInt();
    }
    // The leg prices have a count of their own, which is not compared with the number of legs.
    int leg_prices = r.readCount(1);
    for (int i = 0; i < leg_prices; ++i) r.readDoubleMax();
    int routing = r.readCount(2);
    for (int i = 0; i < routing; ++i) {
        r.readString();
        r.readString();
    }
    // scale order fields
    r.readIntMax();
    r.readIntMax();
    double scale_increment = r.readDoubleMax();
    // A positive increment announces seven further fields; an empty, zero or negative one means
    // none. The empty field comes back as the marker and not as 0, hence the separate test for it.
    if (scale_increment != UNSET_DOUBLE && scale_increment > 0.0) {
        r.readDoubleMax();
        r.readIntMax();
        r.readDoubleMax();
        r.readBool();
        r.readIntMax();
        r.readIntMax();
        r.readBool();
    }
    o.hedgeType = r.readString();
    // The parameter is sent only along with a hedge type; otherwise the next field is
    // optOutSmartRouting.
    if (!o.hedgeType.empty()) o.hedgeParam = r.readString();
    o.optOutSmartRouting = r.readBool();
    o.clearingAccount = r.readString();
    o.clearingIntent = r.readString();
    o.notHeld = r.readBool();
    // The flag is a field itself and is consumed either way; the three values follow only when it
    // is true.
    if (r.readBool()) {  // delta-neutral contract: id, delta, price
        r.readInt();
        r.readDouble();
        r.readDouble();
    }
    o.algoStrategy = r.readString();
    // An empty strategy is followed by no count at all, not by a count of 0, so reading the list
    // regardless would take the solicited flag for its count.
    if (!o.algoStrategy.empty()) o.algoParams = r.readTagValueList();
    o.solicited = r.readBool();
    o.whatIf = r.readBool();
    st.status = r.readString();
    st.initMarginBefore = r.readString();
    st.maintMarginBefore = r.readString();
    st.equityWithLoanBefore = r.readString();
    st.initMarginChange = r.readString();
    st.maintMarginChange = r.readString();
    st.equityWithLoanChange = r.readString();
    st.initMarginAfter = r.readString();
    st.maintMarginAfter = r.readString();
    st.equityWithLoanAfter = r.readString();
    st.commission = r.readDoubleMax();
    st.minCommission = r.readDoubleMax();
    st.maxCommission = r.readDoubleMax();
    st.commissionCurrency = r.readString();
    st.warningText = r.readString();
    o.randomizeSize = r.readBool();
    o.randomizePrice = r.readBool();
    // Depends on orderType, read near the start of the message. Both spellings announce the same
    // five fields; missing one of them would make skip_conditions() take the first of the five for
    // its count.
    if (o.orderType == "PEG BENCH" || o.orderType == "PEGBENCH") {
        r.readInt();
        r.readBool();
        r.readDouble();
        r.readDouble();
        r.readString();
    }
    skip_conditions(r);
    // adjusted order fields
    r.readString();
    r.readDoubleMax();
    r.readDoubleMax();
    r.readDoubleMax();
    r.readDoubleMax();
    r.readDoubleMax();
    r.readDoubleMax();
    r.readInt();
    // soft dollar tier: name, value, display name
    r.readString();
    r.readString();
    r.readString();
    o.cashQty = r.readDoubleMax();
    o.dontUseAutoPriceForHedge = r.readBool();
    o.isOmsContainer = r.readBool();
    o.discretionaryUpToLimitPrice = r.readBool();
    // An empty field is stored as 0, the same as an explicit false.
    o.usePriceMgmtAlgo = r.readBool() ? 1 : 0;
    o.duration = r.readIntMax();
    o.postToAts = r.readIntMax();
    o.autoCancelParent = r.readBool();
    // From here to the end, a field exists only from a certain server version on. For an older
    // server nothing is read and the member keeps its default.
    if (sv >= SV_PEGBEST_PEGMID_OFFSETS) {
        o.minTradeQty = r.readIntMax();
        o.minCompeteSize = r.readIntMax();
        o.competeAgainstBestOffset = r.readDoubleMax();
        o.midOffsetAtWhole = r.readDoubleMax();
        o.midOffsetAtHalf = r.readDoubleMax();
    }
    if (sv >= SV_CUSTOMER_ACCOUNT) o.customerAccount = r.readString();
    if (sv >= SV_PROFESSIONAL_CUSTOMER) o.professionalCustomer = r.readBool();
    if (sv >= SV_BOND_ACCRUED_INTEREST) o.bondAccruedInterest = r.readString();
    if (sv >= SV_INCLUDE_OVERNIGHT) o.includeOvernight = r.readBool();
    if (sv >= SV_CME_TAGGING_FIELDS_IN_OPEN_ORDER) {
        o.extOperator = r.readString();
        o.manualOrderIndicator = r.readIntMax();
    }
    w.openOrder(o.orderId, c, o, st);
}

// Here conId comes only after the trading class, and no version number precedes reqId. The
// contract is filled through a reference into the details, so the callback needs just the one
// object.
void decode_contract_data(FieldReader& r, EWrapper& w, int sv) {
    ContractDetails d;
    Contract& c = d.contract;
    int reqId = r.readInt();
    c.symbol = r.readString();
    c.secType = r.readString();
    // "20250321" or "20250321 16:00 US/Eastern"
    std::string last = r.readString();
    // Cuts at the first space or hyphen: "20250321 16:00 US/Eastern" gives the date "20250321" and
    // the time "16:00 US/Eastern". With neither present, sp is npos, substr() takes the whole text
    // as the date and lastTradeTime is not assigned.
    auto sp = last.find_first_of(" -");
    c.lastTradeDateOrContractMonth = last.substr(0, sp);
    if (sp != std::string::npos) d.lastTradeTime = last.substr(sp + 1);
    if (sv >= SV_LAST_TRADE_DATE) c.lastTradeDate = r.readString();
    c.strike = r.readDouble();
    c.right = r.readString();
    c.exchange = r.readString();
    c.currency = r.readString();
    c.localSymbol = r.readString();
    d.marketName = r.readString();
    c.tradingClass = r.readString();
    c.conId = r.readLong();
    d.minTick = r.readDouble();
    c.multiplier = r.readString();
    d.orderTypes = r.readString();
    d.validExchanges = r.readString();
    d.priceMagnifier = r.readInt();
    d.underConId = r.readInt();
    // Of the texts in this message, only the long name has its escapes turned into UTF-8.
    d.longName = unescape_unicode(r.readString());
    c.primaryExchange = r.readString();
    d.contractMonth = r.readString();
    d.industry = r.readString();
    d.category = r.readString();
    d.subcategory = r.readString();
    d.timeZoneId = r.readString();
    d.tradingHours = r.readString();
    d.liquidHours = r.readString();
    d.evRule = r.readString();
    d.evMultiplier = r.readDouble();
    d.secIdList = r.readTagValueList();
    d.aggGroup = r.readInt();
    d.underSymbol = r.readString();
    d.underSecType = r.readString();
    d.marketRuleIds = r.readString();
    d.realExpirationDate = r.readString();
    d.stockType = r.readString();
    d.minSize = r.readDecimal();
    d.sizeIncrement = r.readDecimal();
    d.suggestedSizeIncrement = r.readDecimal();
    // Uses the secType read above. The block is seven texts, three flags and seven texts, 17
    // fields that are discarded; for other security types it is absent and the next field is the
    // reasons count.
    if (sv >= SV_FUND_DATA_FIELDS && c.secType == "FUND") {
        for (int i = 0; i < 7; ++i) r.readString();
        r.readBool();
        r.readBool();
        r.readBool();
        for (int i = 0; i < 7; ++i) r.readString();
    }
    if (sv >= SV_INELIGIBILITY_REASONS) {
        // The pairs are not kept, but a count that does not fit still causes the message to be
        // refused.
        int n = r.readCount(2);
        for (int i = 0; i < n; ++i) {
            r.readString();
            r.readString();
        }
    }
    w.contractDetails(reqId, d);
}

void decode_execution(FieldReader& r, EWrapper& w, int sv) {
    Contract c;
    Execution e;
    int reqId = r.readInt();
    e.orderId = r.readInt();
    read_contract_head(r, c);
    c.multiplier = r.readString();
    c.exchange = r.readString();
    c.currency = r.readString();
    c.localSymbol = r.readString();
    c.tradingClass = r.readString();
    e.execId = r.readString();
    e.time = r.readString();
    e.acctNumber = r.readString();
    // The exchange of the fill is a separate field from the one stored in the contract above.
    e.exchange = r.readString();
    e.side = r.readString();
    e.shares = r.readDecimal();
    e.price = r.readDouble();
    e.permId = r.readLong();
    e.clientId = r.readInt();
    e.liquidation = r.readInt();
    e.cumQty = r.readDecimal();
    e.avgPrice = r.readDouble();
    e.orderRef = r.readString();
    e.evRule = r.readString();
    e.evMultiplier = r.readDouble();
    e.modelCode = r.readString();
    e.lastLiquidity = r.readInt();
    if (sv >= SV_PENDING_PRICE_REVISION) e.pendingPriceRevision = r.readBool();
    w.execDetails(reqId, c, e);
}

void decode_position_multi(FieldReader& r, EWrapper& w) {
    r.readInt();  // version
    int reqId = r.readInt();
    std::string account = r.readString();
    Contract c;
    read_contract_head(r, c);
    c.multiplier = r.readString();
    c.exchange = r.readString();
    c.currency = r.readString();
    c.localSymbol = r.readString();
    c.tradingClass = r.readString();
    Decimal pos = r.readDecimal();
    double avgCost = r.readDouble();
    std::string modelCode = r.readString();
    // On the wire the model code comes last, but the callback takes it before the contract.
    w.positionMulti(reqId, account, modelCode, c, pos, avgCost);
}

}  // namespace

std::string unescape_unicode(const std::string& text) {
    if (text.find("\\u") == std::string::npos) return text;
    std::string out;
    // The input size is enough room, since six characters shrink to at most three bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 5 < text.size() && text[i + 1] == 'u') {
            int v = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                int h = hex_value(text[i + k]);
                if (h < 0) {
                    ok = false;
                    break;
                }
                v = v * 16 + h;
            }
            if (ok) {
                append_utf8(out, static_cast<unsigned>(v));
                // Skips five of the six characters; the loop's own increment takes the sixth.
                i += 5;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// The reader holds views into the payload, which must stay valid until this returns. Fields left
// over after the last read are not checked, so a message longer than expected is still delivered.
DecodeResult MessageDecoder::decode(std::string_view payload, int sv) {
    FieldReader r(payload);
    // Declared outside the try block so that the handler can name the message; it is still 0 if
    // the id itself could not be read.
    int id = 0;
    try {
        id = r.readInt();
        switch (id) {
            case IN_ORDER_STATUS: decode_order_status(r, wrapper_); break;
            case IN_ERR_MSG: decode_error(r, wrapper_, sv); break;
            case IN_OPEN_ORDER: decode_open_order(r, wrapper_, sv); break;
            case IN_NEXT_VALID_ID: {
                // This number is not used, but it has to be read or it would be taken for the
                // order id. Other cases below begin with a discarded number for the same reason.
                r.readInt();
                OrderId next = r.readInt();
                wrapper_.nextValidId(next);
                break;
            }
            case IN_CONTRACT_DATA: decode_contract_data(r, wrapper_, sv); break;
            case IN_EXECUTION_DATA: decode_execution(r, wrapper_, sv); break;
            case IN_MANAGED_ACCTS: {
                r.readInt();
                std::string list = r.readString();
                wrapper_.managedAccounts(list);
                break;
            }
            case IN_RECEIVE_FA: {
                r.readInt();
                int kind = r.readInt();
                std::string xml = r.readString();
                wrapper_.receiveFA(static_cast<faDataType>(kind), xml);
                break;
            }
            case IN_CURRENT_TIME: {
                r.readInt();
                long t = static_cast<long>(r.readLong());
                wrapper_.currentTime(t);
                break;
            }
            case IN_CONTRACT_DATA_END: {
                r.readInt();
                int reqId = r.readInt();
                wrapper_.contractDetailsEnd(reqId);
                break;
            }
            case IN_OPEN_ORDER_END:
                // Nothing from this field is passed on, yet a message without it is refused as
                // malformed.
                r.readInt();
                wrapper_.openOrderEnd();
                break;
            case IN_EXECUTION_DATA_END: {
                r.readInt();
                int reqId = r.readInt();
                wrapper_.execDetailsEnd(reqId);
                break;
            }
            case IN_ACCOUNT_SUMMARY: {
                r.readInt();
                int reqId = r.readInt();
                // Declarators in one statement are initialised from left to right, so these reads
                // keep the wire order, unlike reads placed in an argument list.
                std::string account = r.readString(), tag = r.readString(), value = r.readString();
                std::string currency = r.readString();
                wrapper_.accountSummary(reqId, account, tag, value, currency);
                break;
            }
            case IN_ACCOUNT_SUMMARY_END: {
                r.readInt();
                int reqId = r.readInt();
                wrapper_.accountSummaryEnd(reqId);
                break;
            }
            case IN_POSITION_MULTI: decode_position_multi(r, wrapper_); break;
            case IN_POSITION_MULTI_END: {
                r.readInt();
                int reqId = r.readInt();
                wrapper_.positionMultiEnd(reqId);
                break;
            }
            case IN_ACCOUNT_UPDATE_MULTI: {
                r.readInt();
                int reqId = r.readInt();
                std::string account = r.readString(), model = r.readString(), key = r.readString();
                std::string value = r.readString(), currency = r.readString();
                wrapper_.accountUpdateMulti(reqId, account, model, key, value, currency);
                break;
            }
            case IN_ACCOUNT_UPDATE_MULTI_END: {
                r.readInt();
                int reqId = r.readInt();
                wrapper_.accountUpdateMultiEnd(reqId);
                break;
            }
            case IN_PNL_SINGLE: {
                // No number is discarded here: the request id follows the message id directly. The
                // four amounts keep the unset marker when empty, so a missing profit figure does
                // not look like 0.
                int reqId = r.readInt();
                Decimal pos = r.readDecimal();
                double daily = r.readDoubleMax();
                double unrealized = r.readDoubleMax();
                double realized = r.readDoubleMax();
                double value = r.readDoubleMax();
                wrapper_.pnlSingle(reqId, pos, daily, unrealized, realized, value);
                break;
            }
            default:
                // Ids in this range return without a log entry and without their fields being
                // read. An empty id field reads as 0, so it falls through to the unknown branch.
                if (id > 0 && id <= IN_LAST_KNOWN) return DecodeResult::ignored;  // a message this client does not use
                // The log callback may be empty, as in the fuzz run, which passes nullptr, so it
                // is tested before each use.
                if (log_) log_(LogLevel::warning, "TWS message with unknown id " + std::to_string(id) + " skipped");
                return DecodeResult::unknown_id;
        }
    } catch (const DecodeError& e) {
        // The reader belongs to this call alone, so a dropped message leaves no read position
        // behind to disturb the next one.
        if (log_) log_(LogLevel::warning, "TWS message " + std::to_string(id) + " dropped: " + e.what());
        return DecodeResult::malformed;
    }
    return DecodeResult::delivered;
}

}  // namespace tws
