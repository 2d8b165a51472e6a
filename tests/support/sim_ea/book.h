#pragma once
// The simulated EA's trading book: its working (pending) orders and open positions, and the trade messages
// (msgt 4) that a MetaTrader EA sends when they change. Three account kinds, by MetaTrader version:
//   4  MetaTrader 4: every order has a ticket; a market order is a position under its own ticket. Transactions
//      are the EA's own codes: 90 opened or placed, 91 modified (or a pending order filled), 92 closed or deleted.
//   5  MetaTrader 5 netting: one position per symbol, changed by deals (trans 6 with deal entry 0 in, 1 out,
//      2 in-and-out); its stop loss and take profit change with a position-changed transaction (9).
//   54 MetaTrader 5 hedging: positions by id, changed by orders: order added (0), updated (1), deleted (2); a
//      closing order names the position it closes ("pid") and its volume ("pos"); close-by names the opposite
//      position ("pidb"); a position's stop loss and take profit change with transaction 9.
// Pending orders on a MetaTrader 5 account are added, updated and deleted with transactions 0, 1 and 2.
//
// Order types: 0 buy, 1 sell, 2 buy limit, 3 sell limit, 4 buy stop, 5 sell stop, 6 buy stop limit, 7 sell stop
// limit. Sides and position types: 0 buy, 1 sell. Every operation answers the trade messages that describe what
// changed, in the order the EA sends them; a refused operation (unknown ticket, wrong account kind, no volume)
// changes nothing and answers no message.
#include <cstdint>
#include <string>
#include <vector>

namespace sim_ea {

// One trade message; json() writes every key of the EA's trade table, floats always with a fraction.
struct trade {
    int copy_mode = -1;               // "cpym"
    long long time = 0;               // "ti", seconds since 1970
    std::string symbol;               // "sbl"
    int trans = -1;                   // "trans"
    int order_type = -1;              // "ot"
    int order_state = -1;             // "os": 1 placed, 2 canceled, 4 filled, 9 cancel requested
    uint64_t deal = 0;                // "deal"
    int deal_type = -1;               // "dt"
    int deal_entry = -1;              // "det"
    uint64_t ticket = 0;              // "tck"
    uint64_t position = 0;            // "pid"
    uint64_t close_by = 0;            // "pidb": the opposite position of a close-by
    uint64_t other_position = 0;      // "pidv"
    int position_type = -1;           // "pot", after the transaction; -1 when no position is left
    int position_type_before = -1;    // "potv" and "pitv"
    double lots = 0;                  // "lots"
    double open_price = 0;            // "pop"
    double position_lots = 0;         // "pos"
    double position_lots_before = 0;  // "posv"
    double price = 0;                 // "price"
    double limit = 0;                 // "lmt"
    double stop = 0;                  // "stp"
    double sl = 0;                    // "sl"
    double tp = 0;                    // "tp"
    long long magic = 0;              // "mgc"
    long long expiry = 0;             // "exp"
    std::string comment;              // "cnt"

    std::string json() const;
};

struct order {
    uint64_t ticket = 0;
    std::string symbol;
    int type = 0;
    double lots = 0;
    double price = 0;
    double stop_limit = 0;  // the limit price of a stop-limit order
    double sl = 0, tp = 0;
    long long magic = 0;
    std::string comment;
};

struct position {
    uint64_t id = 0;
    std::string symbol;
    int type = 0;
    double lots = 0;
    double price = 0;
    double sl = 0, tp = 0;
    long long magic = 0;
    std::string comment;
};

// What the caller asks for when it opens or places an order.
struct order_request {
    std::string symbol;
    int type = 0;
    double lots = 0;
    double price = 0;
    double sl = 0, tp = 0;
    double stop_limit = 0;
    long long magic = 0;
    std::string comment;
};

struct outcome {
    uint64_t ticket = 0;        // the order or position the operation created or named; 0 when refused
    std::vector<trade> trades;  // the messages to send, in order
    bool ok() const { return !trades.empty(); }
};

class book {
public:
    explicit book(int mt_version);

    int mt_version() const { return version_; }
    const std::vector<order>& orders() const { return orders_; }
    const std::vector<position>& positions() const { return positions_; }
    const order* find_order(uint64_t ticket) const;
    const position* find_position(uint64_t id) const;
    // The netting position of a symbol; null when flat.
    const position* position_of(const std::string& symbol) const;

    double balance = 10000.0;
    double equity = 10000.0;

    // The sync report: working order tickets joined by "^"; per symbol the signed open volume ("EURUSD=0.3",
    // sells negative), joined by "^" in symbol order.
    std::string ords() const;
    std::string net() const;

    // MetaTrader 4. open: a market order (0, 1) becomes a position, a pending order (2..5) a working order.
    outcome mt4_open(const order_request& r);
    outcome mt4_modify(uint64_t ticket, double price, double sl, double tp);
    // A pending order filled at price: it becomes a position under its ticket (reported as modified).
    outcome mt4_fill(uint64_t ticket, double price);
    // Closes lots of a position (0: all) at price, or deletes a pending order. A partial close leaves the rest
    // under a new ticket commented "from #<old>"; the close is commented "to #<new>". outcome.ticket is the new one.
    outcome mt4_close(uint64_t ticket, double lots, double price);

    // MetaTrader 5 netting: a market deal of side 0 or 1 against the symbol's position.
    outcome net_deal(const std::string& symbol, int side, double lots, double price, long long magic = 0,
                     const std::string& comment = {});
    // New stop loss and take profit of the symbol's position.
    outcome net_position_change(const std::string& symbol, double sl, double tp);

    // MetaTrader 5 hedging: a market order (0, 1) opens a position under the order's ticket.
    outcome hedge_open(const order_request& r);
    // Closes lots (0: all) of a position with an opposite market order.
    outcome hedge_close(uint64_t position_id, double lots, double price);
    // Closes a position by an opposite one; the smaller volume leaves both.
    outcome hedge_close_by(uint64_t position_id, uint64_t opposite_id);
    outcome hedge_position_change(uint64_t position_id, double sl, double tp);

    // MetaTrader 5, both kinds: pending orders (types 2..7).
    outcome pending_add(const order_request& r);
    outcome pending_update(uint64_t ticket, double price, double sl, double tp, bool cancel_requested = false);
    outcome pending_delete(uint64_t ticket);
    // The pending order fills at price: deleted from the working orders, then (netting) a deal against the
    // symbol's position or (hedging) a position under the order's ticket, reported by the deletion's volume.
    outcome pending_fill(uint64_t ticket, double price);

private:
    uint64_t next_ticket() { return ticket_++; }
    uint64_t next_deal() { return deal_++; }
    trade base(const std::string& symbol, int trans) const;
    // A message that reports the order (in the given order state) or the position as it now stands.
    trade about(const order& o, int trans, int state) const;
    trade about(const position& p, int trans) const;
    // A netting deal executed by the order of that ticket.
    outcome deal_for(uint64_t order_ticket, const std::string& symbol, int side, double lots, double price,
                     long long magic, const std::string& comment);
    position* position_ref(uint64_t id);
    order* order_ref(uint64_t ticket);
    bool remove_order(uint64_t ticket);
    bool remove_position(uint64_t id);

    int version_;
    std::vector<order> orders_;
    std::vector<position> positions_;
    uint64_t ticket_ = 100001;
    uint64_t deal_ = 500001;
};

}  // namespace sim_ea
