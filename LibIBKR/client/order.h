/*
 * Plain data holders for the order traffic: nothing here checks a value or links one field to
 * another. A caller fills an Order and hands it to encode::placeOrder, or an OrderCancel to
 * encode::cancelOrder, and these write the fields out one by one. Optional numbers start at
 * UNSET_DOUBLE or UNSET_INTEGER, so that zero stays usable as a real price, size or flag. A new
 * field changes nothing on the wire until the encoder writes it at its proper position.
 */
#pragma once
// An order as the client sends it and TWS reports it back, its state, and the cancel request's attributes.
#include <string>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/tag_value.h"

namespace tws {

using OrderId = long;

// Copying an Order copies the pointers algoParams and orderMiscOptions, not the lists behind them.
// A change made to a list through one copy therefore shows in the other.
struct Order {
    // placeOrder sends its own id argument and reads none of these three identifiers, so setting
    // them does not choose the id of a request.
    OrderId orderId = 0;
    long clientId = 0;
    long long permId = 0;

    std::string action;
    Decimal totalQuantity;
    std::string orderType;
    double lmtPrice = UNSET_DOUBLE;
    double auxPrice = UNSET_DOUBLE;

    std::string tif;
    std::string activeStartTime;
    std::string activeStopTime;
    std::string ocaGroup;
    int ocaType = 0;
    std::string orderRef;
    bool transmit = true;
    long parentId = 0;
    bool blockOrder = false;
    bool sweepToFill = false;
    int displaySize = 0;
    int triggerMethod = 0;
    bool outsideRth = false;
    bool hidden = false;
    std::string goodAfterTime;
    std::string goodTillDate;
    std::string rule80A;
    bool allOrNone = false;
    int minQty = UNSET_INTEGER;
    double percentOffset = UNSET_DOUBLE;
    bool overridePercentageConstraints = false;
    double trailStopPrice = UNSET_DOUBLE;
    double trailingPercent = UNSET_DOUBLE;

    std::string faGroup;
    std::string faMethod;
    std::string faPercentage;

    std::string openClose;
    int origin = 0;  // 0 customer, 1 firm
    int shortSaleSlot = 0;
    std::string designatedLocation;
    int exemptCode = -1;

    double discretionaryAmt = 0;
    bool optOutSmartRouting = false;
    int auctionStrategy = 0;
    double startingPrice = UNSET_DOUBLE;
    double stockRefPrice = UNSET_DOUBLE;
    double delta = UNSET_DOUBLE;
    double stockRangeLower = UNSET_DOUBLE;
    double stockRangeUpper = UNSET_DOUBLE;
    bool randomizeSize = false;
    bool randomizePrice = false;

    double volatility = UNSET_DOUBLE;
    int volatilityType = UNSET_INTEGER;
    // Any non-empty text makes placeOrder write eight further fields after deltaNeutralAuxPrice.
    std::string deltaNeutralOrderType;
    double deltaNeutralAuxPrice = UNSET_DOUBLE;
    bool continuousUpdate = false;
    int referencePriceType = UNSET_INTEGER;

    double basisPoints = UNSET_DOUBLE;
    int basisPointsType = UNSET_INTEGER;

    // hedgeParam is sent only when this is not empty.
    std::string hedgeType;
    std::string hedgeParam;
    std::string account;
    std::string settlingFirm;
    std::string clearingAccount;
    std::string clearingIntent;

    // algoParams is sent only when this is not empty; algoId is sent in either case.
    std::string algoStrategy;
    TagValueListSPtr algoParams;
    std::string algoId;

    bool whatIf = false;
    bool notHeld = false;
    bool solicited = false;
    std::string modelCode;
    TagValueListSPtr orderMiscOptions;

    std::string extOperator;
    double cashQty = UNSET_DOUBLE;
    std::string mifid2DecisionMaker;
    std::string mifid2DecisionAlgo;
    std::string mifid2ExecutionTrader;
    std::string mifid2ExecutionAlgo;
    bool dontUseAutoPriceForHedge = false;
    bool isOmsContainer = false;
    bool discretionaryUpToLimitPrice = false;
    int usePriceMgmtAlgo = UNSET_INTEGER;  // unset, 0 or 1
    int duration = UNSET_INTEGER;
    int postToAts = UNSET_INTEGER;
    bool autoCancelParent = false;
    std::string advancedErrorOverride;
    std::string manualOrderTime;
    std::string customerAccount;
    bool professionalCustomer = false;
    std::string bondAccruedInterest;
    bool includeOvernight = false;
    int manualOrderIndicator = UNSET_INTEGER;
    // Sent only when the contract's exchange is "IBKRATS", whatever the order type.
    int minTradeQty = UNSET_INTEGER;
    int minCompeteSize = UNSET_INTEGER;
    double competeAgainstBestOffset = UNSET_DOUBLE;  // infinity: compete up to the midpoint
    // The two mid offsets are sent for "PEG MID", and for "PEG BEST" when competeAgainstBestOffset
    // is infinite.
    double midOffsetAtWhole = UNSET_DOUBLE;
    double midOffsetAtHalf = UNSET_DOUBLE;

    // Reported by TWS only; unset when TWS did not send it.
    Decimal filledQuantity;
};

// Margin and equity figures are kept as text, while the commissions are numbers that start unset,
// so a commission of zero differs from one that was not given.
struct OrderState {
    std::string status;
    std::string initMarginBefore, maintMarginBefore, equityWithLoanBefore;
    std::string initMarginChange, maintMarginChange, equityWithLoanChange;
    std::string initMarginAfter, maintMarginAfter, equityWithLoanAfter;
    double commission = UNSET_DOUBLE;
    double minCommission = UNSET_DOUBLE;
    double maxCommission = UNSET_DOUBLE;
    std::string commissionCurrency;
    std::string warningText;
};

// The time is sent from server version 169 on, the other two fields from 192 on.
struct OrderCancel {
    std::string manualOrderCancelTime;
    std::string extOperator;
    int manualOrderIndicator = UNSET_INTEGER;
};

}  // namespace tws
