/*
 * Keeps a fixed table of instruments and answers look-ups with copies of its rows. make builds
 * each row without trading hours; find_instruments selects the matching rows and passes each
 * through with_todays_hours, so the date is the one at the time of the look-up while the shared
 * table stays unchanged. find_instrument is the same search cut down to its first row, so table
 * order decides which contract an ambiguous request gets.
 */
#include "LibIBKR/simtws/sim_contracts.h"

#include <ctime>
#include <string>

namespace simtws {

namespace {

// Fills what differs between rows from the arguments and gives the rest common values; symbol also
// serves as trading class and market name.
SimInstrument make(long long conId, const char* symbol, const char* secType, const char* exchange, const char* primary,
                   const char* currency, const char* local, const char* longName, double minTick,
                   const char* multiplier, const char* lastTrade, double price) {
    SimInstrument s;
    auto& d = s.details;
    auto& c = d.contract;
    c.conId = conId;
    c.symbol = symbol;
    c.secType = secType;
    c.exchange = exchange;
    c.primaryExchange = primary;
    c.currency = currency;
    c.localSymbol = local;
    c.tradingClass = symbol;
    c.multiplier = multiplier;
    c.lastTradeDateOrContractMonth = lastTrade;
    d.marketName = symbol;
    d.longName = longName;
    d.minTick = minTick;
    d.orderTypes = "LMT,MKT,STP,STP LMT,TRAIL";
    d.validExchanges = "SMART,NASDAQ,NYSE";
    d.priceMagnifier = 1;
    d.timeZoneId = "US/Eastern";
    // Compared as a std::string because == on two char pointers would compare addresses.
    d.stockType = std::string(secType) == "STK" ? "COMMON" : "";
    d.minSize = tws::Decimal(1);
    d.sizeIncrement = tws::Decimal(1);
    d.suggestedSizeIncrement = tws::Decimal(1);
    s.price = price;
    return s;
}

// The regular session of one calendar day, in the form TWS gives it.
std::string session_of(const std::tm& day) {
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &day);
    // For 19 March 2027 this gives "20270319:0930-20270319:1600".
    return std::string(date) + ":0930-" + date + ":1600";
}

// The instrument with today's session as its trading and liquid hours (UTC date).
SimInstrument with_todays_hours(SimInstrument s) {
    const std::time_t now = std::time(nullptr);
    std::tm day{};
    gmtime_r(&now, &day);
    s.details.tradingHours = s.details.liquidHours = session_of(day);
    return s;
}

}  // namespace

const std::vector<SimInstrument>& instruments() {
    // Built once, on the first call, and const from then on, so references to its rows stay valid.
    static const std::vector<SimInstrument> table = {
        make(265598, "AAPL", "STK", "SMART", "NASDAQ", "USD", "AAPL", "APPLE INC", 0.01, "", "", 190.25),
        make(272093, "MSFT", "STK", "SMART", "NASDAQ", "USD", "MSFT", "MICROSOFT CORP", 0.01, "", "", 410.50),
        make(756733, "SPY", "STK", "SMART", "ARCA", "USD", "SPY", "SPDR S&P 500 ETF TRUST", 0.01, "", "", 590.10),
        make(12087792, "EUR", "CASH", "IDEALPRO", "", "USD", "EUR.USD", "European Monetary Union Euro", 0.00005, "", "",
             1.0850),
        make(495512563, "ES", "FUT", "CME", "", "USD", "ESH7", "E-mini S&P 500", 0.25, "50", "20270319", 6010.25),
        // A family of one symbol, so that one request has several answers.
        make(563947701, "NQ", "FUT", "CME", "", "USD", "NQH7", "E-mini Nasdaq 100", 0.25, "20", "20270319", 21000),
        make(563947702, "NQ", "FUT", "CME", "", "USD", "NQM7", "E-mini Nasdaq 100", 0.25, "20", "20270618", 21100),
        make(563947703, "NQ", "FUT", "CME", "", "USD", "NQZ7", "E-mini Nasdaq 100", 0.25, "20", "20271217", 21300),
        make(563947704, "NQ", "FUT", "CME", "", "USD", "NQH8", "E-mini Nasdaq 100", 0.25, "20", "20280317", 21400),
        make(563947705, "NQ", "FUT", "CME", "", "USD", "NQM8", "E-mini Nasdaq 100", 0.25, "20", "20280616", 21500),
    };
    return table;
}

std::vector<SimInstrument> find_instruments(const tws::Contract& wanted) {
    std::vector<SimInstrument> found;
    for (const auto& s : instruments()) {
        const auto& c = s.details.contract;
        // A contract id settles the match alone: symbol, type and currency are then not compared,
        // even if they disagree.
        if (wanted.conId > 0) {
            if (c.conId == wanted.conId) found.push_back(with_todays_hours(s));
            continue;
        }
        // An empty symbol matches nothing, while an empty type or currency matches everything:
        // "NQ" alone finds all five NQ futures.
        if (wanted.symbol.empty() || wanted.symbol != c.symbol) continue;
        if (!wanted.secType.empty() && wanted.secType != c.secType) continue;
        if (!wanted.currency.empty() && wanted.currency != c.currency) continue;
        found.push_back(with_todays_hours(s));
    }
    return found;
}

std::optional<SimInstrument> find_instrument(const tws::Contract& wanted) {
    auto found = find_instruments(wanted);
    if (found.empty()) return std::nullopt;
    // For "NQ" alone this is NQH7, the first such row.
    return found.front();
}

}  // namespace simtws
