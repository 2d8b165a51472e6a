#pragma once
// From a MetaTrader EA trade message to the routing engine's event: the message's fields as a flat record of
// numbers, their classification into an event kind by the account model, and the event with symbol, side, sizes
// and prices. The source passes its raw 64-bit instance hash as the event's source (the order registry books
// copies under it), never the non-negative source id.
//
// Numbering as the terminal reports it. MetaTrader 4 "/trans": 90 opened or placed, 91 modified, 92 closed or
// deleted. MetaTrader 5 "/trans": 0 order added, 1 order updated, 2 order deleted, 6 deal added, 9 position
// changed; "/det": 0 in, 1 out, 2 in-and-out, 3 out by an opposite position; "/os" 9 cancel requested; sides and
// position types 0 buy, 1 sell; "/ot" 0 buy, 1 sell, 2/3 limit, 4/5 stop, 6/7 stop-limit.
#include <cstdint>

#include "src/routing/events/mt_event.h"

class qv_mt_protocol;

namespace routing {

struct raw_mt_fields {
    account_mode mode = account_mode::hedging;
    int32_t trans = 0;        // MetaTrader 5 trade-transaction type
    int32_t deal_entry = -1;  // MetaTrader 5
    bool cancel_requested = false;
    // Order state 4: the order left the book filled (its deal follows).
    bool order_filled = false;
    int32_t position_type = -1;  // MetaTrader 5 "/pot"
    int32_t potv = -1;           // MetaTrader 5 "/potv"
    bool position_reversed = false;
    int32_t mt4_action = 0;  // MetaTrader 4: 1 open/place (90), 2 modify (91), 3 close/delete (92), else 0
    uint64_t ticket = 0;
    uint64_t position_id = 0;
    uint64_t pidv = 0;
    uint64_t pidb = 0;  // the opposite position of a close-by
    double lots = 0;
    double position_lots = 0;
    int32_t category = otype::mkt;
    double stop_limit_price = 0;
};

// 4 gives MetaTrader 4, 5 netting, every other version (54 and unknown ones alike) hedging.
account_mode mode_from_version(int mt_version);

raw_mt_fields raw_from_message(qv_mt_protocol& msg, account_mode mode);

// The event kind 0..8 of the raw record under its mode; 0 is not routed.
event_kind classify(const raw_mt_fields& raw);

mt_event make_event(const raw_mt_fields& raw, uint64_t source, const std::string& symbol, bool side_buy, double price,
                    double sl, double tp, bool order_type_buy);

// Kind 0 means the message is not routed.
mt_event event_from_message(qv_mt_protocol& msg, int mt_version, uint64_t source);

// A MetaTrader 5 deal that was not routed, priced for the performance ledger: true when out holds the deal's event.
// A deal without price answers false and warns once per process that the EA is too old to price it.
bool ledger_price_from_message(qv_mt_protocol& msg, int mt_version, uint64_t source, mt_event& out);

}  // namespace routing
