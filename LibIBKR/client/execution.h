/*
 * Plain data holders with no behaviour of their own; the message decoder fills an Execution field
 * by field and hands it on together with its contract.
 */
#pragma once
// One fill as TWS reports it, and the filter of an executions request.
#include <string>

#include "LibIBKR/client/decimal.h"

namespace tws {

struct Execution {
    std::string execId;
    std::string time;
    std::string acctNumber;
    std::string exchange;
    std::string side;
    Decimal shares;
    double price = 0;
    long long permId = 0;
    long clientId = 0;
    long orderId = 0;
    int liquidation = 0;
    Decimal cumQty;
    double avgPrice = 0;
    std::string orderRef;
    std::string evRule;
    double evMultiplier = 0;
    std::string modelCode;
    int lastLiquidity = 0;
    // Stays false for servers below SV_PENDING_PRICE_REVISION, so false can also mean that nothing
    // was reported.
    bool pendingPriceRevision = false;
};

struct ExecutionFilter {
    int clientId = 0;
    std::string acctCode;
    std::string time;
    std::string symbol;
    std::string secType;
    std::string exchange;
    std::string side;
};

}  // namespace tws
