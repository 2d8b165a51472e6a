#pragma once
// One planned action (place, modify or cancel) on one order at one target, and the keys that name a target order.
// Plain values. Quantities are integers in target units: shares or contracts at an IB target, 1/10000 lot at a
// MetaTrader target; source lots become units only through the planner's scaled-quantity rule.
#include <array>
#include <cstdint>
#include <string>

#include "src/routing/events/mt_event.h"
#include "src/routing/events/order_algo.h"

namespace routing {

enum class command_kind : int32_t { place = 0, modify = 1, cancel = 2 };

// The role of a target order within one copy. A position's entry uses the position key as ticket with role entry,
// its protective legs the same ticket with stop_loss and take_profit, its closing order exit; an add or partial
// close uses the deal's own ticket with role entry. A stop-loss leg is always STP, a take-profit leg always LMT, on
// the side opposite to the position.
enum class order_role : int32_t { entry = 0, stop_loss = 1, take_profit = 2, exit = 3 };

// A stop loss or take profit: a leg that protects a position, and opens one alone when that position never came.
constexpr bool protective(order_role r) { return r == order_role::stop_loss || r == order_role::take_profit; }

// The source ticket an order copies, and its role.
struct ticket_id {
    uint64_t ticket = 0;
    order_role role = order_role::entry;

    // The decimal ticket with "_s" (stop loss), "_t" (take profit) or "_c" (exit); no suffix otherwise.
    std::string str() const;
    bool operator==(const ticket_id&) const = default;
};

// One order at one target. A key whose target is below 1 or whose ticket is 0 names no order.
struct order_key {
    int32_t target = 0;
    ticket_id id;

    bool names_order() const { return target >= 1 && id.ticket != 0; }
    bool operator==(const order_key&) const = default;
};

struct command {
    command_kind kind = command_kind::place;
    order_key key;
    // Contract id as the order registry indexes it; filled from the route after planning.
    int64_t conid = 0;
    // Target symbol (MetaTrader targets); copied from the route.
    std::string symbol;
    int64_t order_default_id = 0;
    // otype numbering.
    int32_t order_type = otype::mkt;
    bool is_buy = false;
    // Target units; 0 = nothing to send.
    int32_t qty = 0;
    double lmt = 0;
    double stp = 0;
    // The source position key the copy belongs to.
    uint64_t posid = 0;
    uint64_t prev_ticket = 0;
    // The event's lots.
    double source_size = 0;
    // Empty for stop-loss and take-profit legs.
    std::string tif;
    int32_t outside_rth = -1;
    // Scaled to qty (entries only).
    order_algo algo;
    // The source event's price, kept for reference.
    double price = 0;
    // The parent order at the same target when has_parent.
    ticket_id parent;
    bool has_parent = false;
    // False holds the order at the broker until a later sibling of the same batch transmits.
    bool transmit = true;
    // The quantity of this close is looked up again when the command is sent, from these ids (0: none). Held in
    // place: a close is planned and copied for every target of an event, and a list on the heap cost each copy an
    // allocation.
    bool close_lookup = false;
    std::array<uint64_t, 2> lookup_positions{};
    std::array<uint64_t, 2> lookup_tickets{};
    int64_t lookup_source = 0;
    int64_t lookup_conid = 0;
    // A close looked up that leaves this much of the net held (units, 0: none): the part a cancelled source order
    // kept of what it filled. Nothing is sent when the net is no more than it.
    int32_t keep = 0;
    // It opens or adds exposure (an entry, a pending entry, an add to a position, a reversal); a partial close or
    // any close does not. The emergency stop drops such commands from the queues.
    bool opens = false;
    // The copy of a source order's executions: what its key is to hold filled in all, in units on the command's
    // side; the command is sized again from it when it is sent (execution_size.h). 0: no such copy.
    int32_t execution_total = 0;
    // Why the command was planned, for logs and order trails: a text of the program (a literal, as every planner
    // step names its reason), never null. Held as a pointer: a command is copied for every target of an event, into
    // its trail line and into its queued item, and a text would be copied with it each time.
    const char* why = "";
};

const char* command_kind_name(command_kind k);    // "PLACE", "MODIFY", "CANCEL", else "?"
const char* order_type_name(int32_t order_type);  // "MKT", "LMT", "STP", "STPLMT", else "?"
// The order type as orders are booked and sent: "LMT", "STP", "STP LMT", else "MKT".
const char* order_type_word(int32_t order_type);
// The order registry's word for a role: "stoploss", "takeprofit", "exit", else "entry".
const char* role_word(order_role r);

}  // namespace routing
