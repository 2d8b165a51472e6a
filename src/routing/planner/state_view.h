#pragma once
// The order state at the targets as the planner and the executor see it. The planner never reads the order book
// itself: everything it needs to know about the copies already at the targets it asks here, so that a recorded
// state or a test double can stand in for the running system's view (app_state_view).
//
// Quantities are signed integers in target units (buys positive, sells negative). A key that names no order
// (target below 1, ticket 0) answers false or 0.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "src/routing/planner/command.h"

namespace routing {

class state_view {
public:
    virtual ~state_view() {}

    // The order exists and is not settled (cancelled, filled, refused, inactive).
    virtual bool is_live(const order_key& key) const = 0;
    // The order book holds a row for the key, whatever its status.
    virtual bool exists(const order_key& key) const = 0;
    // Whether the order book holds a row for the key (of any target id) and, when it does, the contract id the row
    // was booked under into conid and the symbol a MetaTrader target trades it in into traded_symbol (empty when the
    // row names none); both are left as they are without a row. A view that cannot tell answers false.
    virtual bool booked_in(const order_key& /*key*/, int64_t& /*conid*/, std::string& /*traded_symbol*/) const {
        return false;
    }
    // Clears out, then lists the distinct source tickets of the target's live protective orders on the contract,
    // of every source.
    virtual void live_bracket_tickets(int target, int64_t conid, std::vector<uint64_t>& out) const = 0;
    // The net filled quantity the target holds for a source position.
    virtual int net_filled(int target, uint64_t position_id) const = 0;
    // Sets lmt, aux and qty to 0, then to the row's limit price, stop price and order size; false without a row.
    virtual bool order_snapshot(const order_key& key, double& lmt, double& aux, int& qty) const = 0;
    // The algorithm fingerprint stored with the row; empty without one.
    virtual std::string sent_algo(const order_key& key) const = 0;
    // What the row's order has filled, as an integer count; 0 without a row.
    virtual int filled_of(const order_key& key) const = 0;
    // This copier's net filled quantity of one source (its raw instance hash as int64) on a contract.
    virtual int net_filled_by_source(int target, int64_t source, int64_t conid) const = 0;
    // Clears out, then lists the source positions in which this copier's copies of one source (raw instance hash as
    // int64) hold a filled net at the target on the contract, each with that net; a net booked under no source
    // position is listed under position 0. The nets add up to net_filled_by_source.
    virtual void nets_by_position_of_source(int target, int64_t source, int64_t conid,
                                            std::vector<std::pair<uint64_t, int>>& out) const = 0;
    // One source position's filled net at a target in one contract.
    struct held_net {
        int64_t conid = 0;
        uint64_t position_id = 0;
        int net = 0;
        // The symbol a MetaTrader target trades the position in, as its copy booked it; empty when none did.
        std::string traded_symbol;
    };
    // Clears out, then lists the source positions whose copies of one source (raw instance hash as int64) in the
    // source symbol hold a filled net at the target in a contract other than except_conid (placed before the mapping
    // named another), ascending by contract and position; a net booked under no position is not listed. A view that
    // cannot tell lists none.
    virtual void nets_of_symbol_elsewhere(int /*target*/, int64_t /*source*/, const std::string& /*symbol*/,
                                          int64_t /*except_conid*/, std::vector<held_net>& out) const {
        out.clear();
    }
    // Whether the copies of one source (raw instance hash as int64) hold a filled net at the target in a contract
    // other than except_conid. A view that cannot tell answers true.
    virtual bool holds_net_elsewhere(int /*target*/, int64_t /*source*/, int64_t /*except_conid*/) const {
        return true;
    }
    // As live_bracket_tickets, limited to one source (raw instance hash as int64).
    virtual void live_bracket_tickets_of_source(int target, int64_t source, int64_t conid,
                                                std::vector<uint64_t>& out) const = 0;
    // The net filled quantity the target holds for a source ticket.
    virtual int net_filled_by_ticket(int target, uint64_t ticket) const = 0;
    // What the orders a source position's copy at the target placed under their own deal tickets (its partial
    // closes and adds) of one side (sells, else buys) still working have left to fill; the order of except_ticket
    // is left out. Not in net_filled until they fill. A view that cannot tell answers 0.
    virtual int working_of_position(int /*target*/, uint64_t /*position_id*/, bool /*sells*/,
                                    uint64_t /*except_ticket*/) const {
        return 0;
    }
    // What the planner reads of the copy of one source position's entry at a target.
    struct entry_copy {
        bool booked = false;   // order_snapshot found its row
        int osize = 0;         // and its size
        bool working = false;  // is_live, of a booked one
        int filled = 0;        // filled_of, of a working one
        int net = 0;           // net_filled of the position, of a booked one
        int64_t conid = 0;     // the contract it was booked in; 0 when not known
    };
    // For each ticket, its entry's copy at the target as those answer (its contract not known); one entry per
    // ticket. A view that can read them all at once, with the contract, overrides it.
    virtual void entry_copies(int target, const std::vector<uint64_t>& tickets, std::vector<entry_copy>& out) const {
        out.clear();
        for (uint64_t t : tickets) {
            const order_key own{target, {t, order_role::entry}};
            entry_copy c;
            double lmt = 0, aux = 0;
            c.booked = order_snapshot(own, lmt, aux, c.osize);
            c.net = c.booked ? net_filled(target, t) : 0;
            c.working = c.booked && is_live(own);
            c.filled = c.working ? filled_of(own) : 0;
            out.push_back(c);
        }
    }
    // For each ticket, whether its stop-loss (bit 1) and take-profit (bit 2) legs at the target are live, as
    // is_live answers for each; one entry per ticket. A view that can read them all at once overrides it.
    virtual void live_legs(int target, const std::vector<uint64_t>& tickets, std::vector<uint8_t>& out) const {
        out.clear();
        for (uint64_t t : tickets)
            out.push_back(static_cast<uint8_t>((is_live({target, {t, order_role::stop_loss}}) ? 1 : 0) |
                                               (is_live({target, {t, order_role::take_profit}}) ? 2 : 0)));
    }
};

}  // namespace routing
