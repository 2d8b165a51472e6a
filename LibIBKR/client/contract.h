/*
 * Plain value types that carry an instrument and its details between the caller, the request
 * encoder and the callbacks. A Contract is both the question in a request and part of an answer,
 * so a field left at its default means that nothing was filled in. ContractDetails embeds the
 * Contract it describes. Neither type checks its fields.
 */
#pragma once
// An instrument as TWS identifies it, and the details TWS reports for one.
#include <string>

#include "LibIBKR/client/decimal.h"
#include "LibIBKR/client/tag_value.h"

namespace tws {

struct Contract {
    long long conId = 0;
    std::string symbol;
    std::string secType;
    std::string lastTradeDateOrContractMonth;
    std::string lastTradeDate;
    double strike = 0;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primaryExchange;
    std::string currency;
    std::string localSymbol;
    std::string tradingClass;
    bool includeExpired = false;
    std::string secIdType;
    std::string secId;
    std::string issuerId;
    std::string description;
    std::string comboLegsDescrip;
};

struct ContractDetails {
    Contract contract;
    std::string marketName;
    double minTick = 0;
    std::string orderTypes;
    std::string validExchanges;
    long priceMagnifier = 0;
    int underConId = 0;
    std::string longName;
    std::string contractMonth;
    std::string industry;
    std::string category;
    std::string subcategory;
    std::string timeZoneId;
    std::string tradingHours;
    std::string liquidHours;
    std::string evRule;
    double evMultiplier = 0;
    TagValueListSPtr secIdList;
    int aggGroup = 0;
    std::string underSymbol;
    std::string underSecType;
    std::string marketRuleIds;
    std::string realExpirationDate;
    std::string lastTradeTime;
    std::string stockType;
    // These three start unset rather than at 0, so a missing size can be told from a real zero,
    // unlike minTick above.
    Decimal minSize;
    Decimal sizeIncrement;
    Decimal suggestedSizeIncrement;
};

}  // namespace tws
