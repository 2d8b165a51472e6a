#pragma once
// One target order request turned into one instruction for the executor EA of a MetaTrader terminal: a "place",
// "close" or "sltp" line, or a refusal with a code and a text. Pure: reads the request, keeps no state.
//
// Hedging and MetaTrader 4 accounts hold one ticket per entry, so a position is reduced by closing its filled
// tickets (by uid) and protective levels are set on the entries they protect; a netting account holds one
// position per symbol and takes ordinary orders, a closing one marked "close". What a position holds at a ticket
// account is the net of its filled entries, signed by side: a market entry against that net closes the filled
// entries on the net's side, one with it opens a ticket, and a copy that went against the net (a partial close,
// booked as an entry of the other side) is never named as a ticket to close or protect.
#include <string>
#include <vector>

#include "src/routing/mt_targets/mt_target_protocol.h"

namespace routing::mtt {

struct request {
    // A copy already booked for the same source position at this target (for a close that names no position:
    // a filled entry of the same source at this target in the contract).
    struct entry {
        long long uid = 0;
        bool buy = false;   // its side is exactly "BUY"
        double filled = 0;  // its filled quantity (lots times 10000)
    };

    long long uid = 0;
    std::string role;        // "entry", "exit", "stoploss", "takeprofit" or another
    std::string side;        // "BUY" or "SELL"
    std::string order_type;  // "MKT", "LMT", "STP", "STP LMT" or "STPLMT"
    double quantity = 0;     // lots times 10000
    double lmt_price = 0;
    double stop_price = 0;  // the auxiliary price
    std::string symbol;     // the target symbol
    long long parent_uid = 0;
    std::vector<entry> entries;  // the other copies of the position; an entry with this copy's uid is never named
};

struct instruction {
    bool ok = false;
    std::string verb;  // "place", "close" or "sltp" (ok only)
    std::string code;  // refusal code (not ok only)
    std::string text;  // refusal text (not ok only)
    std::string line;  // the complete line for the EA (ok only)
};

// The instruction for `req` at a terminal of `mode`; `id` is the line's request id. Refusal codes: "not_synced",
// "no_symbol", "bad_side", "size_zero", "unsupported_type", "nothing_to_close", "bad_price".
instruction translate_place(terminal_mode mode, const request& req, long long id);

// A refusal: ok false, empty verb and line.
instruction refuse(const char* code, const std::string& text);

}  // namespace routing::mtt
