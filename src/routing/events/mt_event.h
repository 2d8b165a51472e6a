#pragma once
// One normalised source event: what a MetaTrader terminal, an IBKR account, a Signal API client or another copier
// did with one order or position, in the one vocabulary every road into the routing engine speaks. A plain value,
// owned by whoever holds it and shared by no thread.
#include <cstdint>
#include <string>

#include "src/routing/events/order_algo.h"

namespace routing {

// What the source did. Values outside 1..8 are "unknown".
enum class event_kind : int32_t {
    unknown = 0,
    open = 1,             // opened a position (a market entry, or a pending order that filled)
    modify_pending = 2,   // placed or changed a pending order
    cancel_pending = 3,   // deleted a pending order
    modify_bracket = 4,   // changed the stop loss or take profit of a position
    modify_position = 5,  // changed the size of a position with a deal (entry 0 adds, other values reduce)
    position_switch = 6,  // reversed a netting position with one deal
    close = 7,
    close_by = 8,  // closed a position against an opposite one
};

enum class account_mode : int32_t { netting = 0, hedging = 1, mt4 = 2 };

// Pending order types of an event (`mt_type`) and order types of a command share one numbering.
namespace otype {
constexpr int32_t mkt = 0;
constexpr int32_t lmt = 1;
constexpr int32_t stp = 2;
constexpr int32_t stplmt = 3;
}  // namespace otype

// What an event's price is.
namespace price_kind {
constexpr int32_t none = 0;
constexpr int32_t ask = 1;
constexpr int32_t bid = 2;
constexpr int32_t fill = 3;
constexpr int32_t limit = 4;
constexpr int32_t stop = 5;
}  // namespace price_kind

struct mt_event {
    // The source's 64-bit instance hash; 0 on an event published on the signal feed.
    uint64_t source = 0;
    uint64_t ticket = 0;
    uint64_t position_id = 0;
    // The position before the event (a switch); also looked up when a close is sized.
    uint64_t position_id_prev = 0;
    // The opposite position of a close-by.
    uint64_t position_id_by = 0;
    std::string symbol;
    // The source's contract id (IBKR sources), else 0.
    int64_t conid = 0;
    event_kind kind = event_kind::unknown;
    // Deal entry: -1 none, 0 in, 1 out, 2 in-out, 3 out-by.
    int32_t entry = -1;
    account_mode mode = account_mode::hedging;
    bool is_buy = false;
    bool position_is_buy = false;
    // Source lots, or contracts/shares when qty_in_contracts.
    double lots = 0;
    // The position's volume after the event.
    double position_lots = 0;
    // 0 = none, as for the stop loss, the take profit and the stop-limit price.
    double price = 0;
    double stop_loss = 0;
    double take_profit = 0;
    // otype numbering.
    int32_t mt_type = otype::mkt;
    double stop_limit_price = 0;
    // price_kind numbering.
    int32_t pkind = price_kind::none;
    // The parent order's ticket when the event's order is a child order, else 0.
    uint64_t parent_ticket = 0;
    bool has_src_position = false;
    double src_position = 0;
    bool qty_in_contracts = false;
    // 1: an IBKR source's market order announced when it was submitted, before its fill; 2: one execution of an
    // IBKR source's order that was copied (its shares alone). An execution of an order that was not copied keeps 0.
    int32_t ib_mkt_phase = 0;
    // What the event's source order has filled, in lots. A cancel of an order that filled in part: what it filled,
    // which the source keeps; 0: none, the copy's fills are closed with it; below 0: not known (an order found gone
    // by a reconcile, which may have filled at the source): the copy keeps its fills, which the positions' own
    // reconcile judges. An open that is one execution of an IBKR source's order: what the order has filled so far,
    // this execution included; 0 on every other open.
    double order_filled = 0;
    // "GTC", "DAY", "IOC", "FOK"; empty = none.
    std::string tif;
    // -1 not given, 0 no, above 0 yes.
    int32_t outside_rth = -1;
    order_algo algo;
};

// The one number by which a source position or order is known: the ticket on MT4 sources, else the position id,
// each falling back to the other when 0. 0: the event cannot be identified and is planned into nothing.
uint64_t position_key(const mt_event& e);

// Log and ledger texts; any value outside the table prints as the table's fallback.
const char* event_kind_name(event_kind k);  // "open" ... "close-by", else "unknown"
const char* mt_type_name(int32_t mt_type);  // "LMT", "STP", "STPLMT", else "MKT"
const char* pkind_name(int32_t pkind);      // "ask" ... "stop", else "none"

}  // namespace routing
