#pragma once
// The signal book of one Signal API source: its live orders by the client's own order ids ("oid"), how often each
// oid was placed (so that a ticket never repeats) and the last virtual position the client declared per symbol.
// The copier must still find a live oid after a restart, so the book has a text form that is written to a file.
//
// File form: one record per line ending in "\n", fields separated by one tab, no header. All G lines (oid, place
// count) in oid order, then all V lines (symbol, virtual position) in symbol order, then all L lines (one live
// entry each, 16 fields) in oid order; an empty book is an empty text. Doubles are written with 17 significant
// digits so that every value reads back exactly. Text fields are written as they are: the translation admits no
// byte below 0x20 in an oid or a symbol, which keeps tabs and line ends out of the file.
#include <cstdint>
#include <map>
#include <string>

namespace routing::signal {

// The order type of a book entry; the same numbering as a routing event's mt_type.
enum otype : int32_t { MKT = 0, LMT = 1, STP = 2, STPLMT = 3 };

// One live oid; a plain value, copied and assigned whole.
struct book_entry {
    std::string oid;
    // Given at the place, never 0.
    uint64_t ticket = 0;
    std::string symbol;
    bool is_buy = false;
    otype type = MKT;
    // Order quantity of a resting order, open quantity of a market position, in the client's unit.
    double qty = 0;
    // The unit is contracts (else lots).
    bool contracts = false;
    // Limit price (LMT, STPLMT) and stop price (STP, STPLMT), else 0.
    double price = 0;
    double stop_price = 0;
    // Protective levels, 0 for none.
    double sl = 0;
    double tp = 0;
    // Partial closes of a market position made so far.
    int32_t closes = 0;
    // Empty, or "GTC", "DAY", "IOC", "FOK".
    std::string tif;
    // Quantity the client reported filled (resting orders only).
    double filled = 0;
    // Fill messages recorded after the first.
    int32_t fills = 0;
};

struct signal_book {
    // Live oids; the key equals the entry's oid.
    std::map<std::string, book_entry> entries;
    // How often each oid was placed: raised, never lowered or removed.
    std::map<std::string, int32_t> generations;
    // The last declared virtual position per symbol.
    std::map<std::string, double> vpos_by_symbol;

    // The live entry of an oid, or nullptr.
    const book_entry* find(const std::string& oid) const;

    std::string serialize() const;
    // Replaces the three maps with what the text holds and answers how many lines were skipped: lines that are not
    // a G or V line of 3 fields or an L line of 16 (or the older 13) fields, and L lines with an empty oid or a
    // ticket of 0. A "\r" before the "\n" is dropped; empty lines are neither read nor counted; a later L line of an
    // oid replaces an earlier one.
    int deserialize(const std::string& text);
};

}  // namespace routing::signal
